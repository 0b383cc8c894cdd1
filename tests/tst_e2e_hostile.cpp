#include "ClientConnection.h"
#include "Customize.h"
#include "ServerProcess.h"
#include "ServerSide.h"

#include <QRandomGenerator>
#include <QtTest>

// A client that sends garbage, impossible lengths and floods of tasks must
// not stop the server from answering or make its memory grow without bound.
class TestHostileClient : public QObject
{
    Q_OBJECT

private slots:
    void serverKeepsAnswering();
};

namespace {
constexpr quint16 TaskPort = 19818;
constexpr int Wait = 20000;
constexpr qint64 GrowthBoundKiB = 64 * 1024;
} // namespace

void TestHostileClient::serverKeepsAnswering()
{
    ServerProcess server(QStringLiteral(VELMORA_BINARY), QStringLiteral(VELMORA_TEST_PLUGIN_DIR));
    QVERIFY(server.start());
    ClientConnection client;
    QVERIFY(client.connectTo(TaskPort));
    client.sendTask(0, 1);
    QVERIFY(client.waitForReplies(1, Wait));
    client.takeReplies();
    const qint64 before = server.residentKiB();
    QVERIFY(before > 0);

    // Random bytes, several times the receive buffer's bound.
    QByteArray noise(8 * 1024 * 1024, '\0');
    QRandomGenerator random(42);
    random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    for (int i = 0; i < noise.size(); i += 64 * 1024) {
        client.send(noise.mid(i, 64 * 1024));
        client.settle(1);
    }
    // A frame whose payload length says almost 4 GiB.
    client.send(QByteArray::fromHex("fffffff0") + QByteArray(100, 'p') + ServerSide::Property::Delimiter);
    // A frame whose digest length says almost 4 GiB.
    client.send(QByteArray::fromHex("00000001") + "p" + QByteArray::fromHex("ffffff00") + QByteArray(100, 'd')
                + ServerSide::Property::Delimiter);
    // The next frame ends the noise: it is lost in it, like any frame glued
    // to stray bytes.
    client.sendTask(0, 2);

    // A flood of Sensors tasks back to back.
    constexpr int Flood = 5000;
    QByteArray flood;
    for (int i = 0; i < Flood; ++i)
        flood += ClientConnection::messageFrame(10, ClientConnection::identifierBody(1000 + i));
    client.send(flood);
    QVERIFY(client.waitForReplies(Flood, Wait));
    client.takeReplies();

    client.sendTask(0, 3);
    QVERIFY(client.waitForReplies(1, Wait));
    const QList<ClientConnection::Reply> replies = client.takeReplies();
    QCOMPARE(replies.last().code, 0);
    QCOMPARE(client.badFrames(), 0);
    QVERIFY(server.running());
    const qint64 after = server.residentKiB();
    QVERIFY2(after - before < GrowthBoundKiB,
             qPrintable(QStringLiteral("VmRSS %1 KiB before, %2 KiB after").arg(before).arg(after)));
}

QTEST_GUILESS_MAIN(TestHostileClient)
#include "tst_e2e_hostile.moc"
