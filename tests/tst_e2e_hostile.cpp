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
// Far below the noise sent: a receive buffer without bound would pass it.
constexpr qint64 GrowthBoundKiB = 40 * 1024;
constexpr int NoiseBytes = 64 * 1024 * 1024;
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
    QByteArray noise(NoiseBytes, '\0');
    QRandomGenerator random(42);
    random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    for (int i = 0; i < noise.size(); i += 1024 * 1024) {
        client.send(noise.mid(i, 1024 * 1024));
        while (client.socket().bytesToWrite() > 0)
            client.socket().waitForBytesWritten(Wait);
    }
    // A frame whose payload length says almost 4 GiB.
    client.send(QByteArray::fromHex("fffffff0") + QByteArray(100, 'p') + ServerSide::Property::Delimiter);
    // A frame whose digest length says almost 4 GiB.
    client.send(QByteArray::fromHex("00000001") + "p" + QByteArray::fromHex("ffffff00") + QByteArray(100, 'd')
                + ServerSide::Property::Delimiter);
    // The next frame ends the noise: it is lost in it, like any frame glued
    // to stray bytes.
    client.sendTask(0, 2);

    // A flood of Sensors tasks back to back. Each replaces the Sensors task
    // before it, whose report is then dropped, so far fewer replies come back.
    constexpr int Flood = 5000;
    QByteArray flood;
    for (int i = 0; i < Flood; ++i)
        flood += ClientConnection::messageFrame(10, ClientConnection::identifierBody(1000 + i));
    client.send(flood);

    // The server still answers a Cancel sent behind the flood.
    client.sendTask(0, 3);
    QElapsedTimer waited;
    waited.start();
    bool cancelAnswered = false;
    int replies = 0;
    while (!cancelAnswered && waited.elapsed() < Wait) {
        client.waitForReplies(1, Wait);
        for (const ClientConnection::Reply& reply : client.takeReplies()) {
            ++replies;
            if (reply.code == 0 && reply.body.left(4) == ClientConnection::identifierBody(3).left(4))
                cancelAnswered = true;
        }
    }
    QVERIFY2(cancelAnswered, qPrintable(QStringLiteral("%1 replies, none to the Cancel").arg(replies)));
    QCOMPARE(client.badFrames(), 0);
    QVERIFY(server.running());
    const qint64 after = server.residentKiB();
    QVERIFY2(after - before < GrowthBoundKiB,
             qPrintable(QStringLiteral("VmRSS %1 KiB before, %2 KiB after").arg(before).arg(after)));
}

QTEST_GUILESS_MAIN(TestHostileClient)
#include "tst_e2e_hostile.moc"
