#include "ClientConnection.h"
#include "EriScenario.h"
#include "SensorsReport.h"
#include "ServerProcess.h"
#include "ServerSession.h"

#include <QHostInfo>
#include <QTcpSocket>
#include <QtTest>

// The built server binary, talked to as a client would.
class TestServerProgram : public QObject
{
    Q_OBJECT

private slots:
    void withoutCan();
    void identificationBlock();
    void faultStartsRecovery();
    void tasksRunOnTheInstrument();

private:
};

namespace {
constexpr quint16 InfoPort = 22539;
constexpr int Wait = 10000;

} // namespace

void TestServerProgram::withoutCan()
{
    // No simulator: the machine's own CAN plug-ins, and no can0.
    ServerSession session(ServerProcess::builtBinary(), QString());
    QVERIFY(session.start());
    ServerProcess& server = session.server();
    ClientConnection& client = session.client();

    client.sendTask(0, 1234);
    ClientConnection::Reply reply = client.onlyReply(Wait);
    QCOMPARE(reply.code, 0);
    QCOMPARE(reply.body, QByteArray::fromHex("000004d2" "00000000")); // identifier, no records

    client.sendTask(3, 77);
    reply = client.onlyReply(Wait);
    QCOMPARE(reply.code, 4);
    QCOMPARE(reply.errorString(), QStringLiteral("Can not access data bus\nCore::performTask, taskCode == 3, "
                                                 "nullptr == m_canBusDevice || m_canBusDevice->state() != "
                                                 "QCanBusDevice::ConnectedState"));
    QVERIFY(server.running());
    // The missing device was noted once, at the first connection.
    QTRY_VERIFY_WITH_TIMEOUT(server.standardError().contains("Core::Core, "), Wait);
}

void TestServerProgram::identificationBlock()
{
    ServerProcess server(ServerProcess::builtBinary());
    QVERIFY(server.start());
    const QByteArray block
        = ClientConnection::identificationBlock(QStringLiteral("Jurnet"), QHostInfo::localHostName());

    // The start-up probe has just left; the port listens again shortly.
    QTcpSocket socket;
    QElapsedTimer clock;
    for (int i = 0; i < 50 && socket.state() != QAbstractSocket::ConnectedState; ++i) {
        socket.abort();
        socket.connectToHost(QStringLiteral("127.0.0.1"), InfoPort);
        socket.waitForConnected(200);
        clock.start();
    }
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    QByteArray bytes;
    QList<qint64> at;
    while (bytes.size() < 3 * block.size() && clock.elapsed() < Wait) {
        if (socket.waitForReadyRead(Wait)) {
            bytes.append(socket.readAll());
            at.append(clock.elapsed());
        }
    }
    QCOMPARE(bytes, block + block + block);
    QVERIFY2(at.first() >= 450, qPrintable(QString::number(at.first())));
    QVERIFY2(at.last() >= 1300, qPrintable(QString::number(at.last())));
}

void TestServerProgram::faultStartsRecovery()
{
    ServerSession session;
    QVERIFY(session.start());
    ServerProcess& server = session.server();
    ClientConnection& client = session.client();
    // The simulator stands in for can0: the device test passes.
    client.sendTask(10, 5);
    ClientConnection::Reply reply = client.onlyReply(Wait);
    QVERIFY2(reply.code == 10, qPrintable(reply.errorString()));

    // A silent transmitter keeps the recovery long enough to be seen.
    QCOMPARE(server.control("silent 0 1"), QList<QByteArray>());
    QCOMPARE(server.control("toff 1"), QList<QByteArray>());
    QTRY_VERIFY_WITH_TIMEOUT(server.control("written").contains("1 24ff"), Wait);
    client.sendTask(13, 6);
    reply = client.onlyReply(Wait);
    QVERIFY2(reply.errorString().startsWith(QStringLiteral("Running system recovery\n"
                                                           "Core::performTask, taskCode == 13, m_crashThread != nullptr\n"
                                                           "Trying to switch off the ")),
             qPrintable(reply.errorString()));
    // A fault while idle is reported to nobody.
    QCOMPARE(client.takeReplies().size(), 0);
    client.sendTask(0, 7);
    QVERIFY2(client.onlyReply(Wait).code == 0, server.standardError().constData());
    // Three tries of the transmitter, then its supply manager.
    QTRY_VERIFY_WITH_TIMEOUT(server.control("written").contains("0 12ff"), Wait);
    QCOMPARE(server.control("written").count("1 24ff"), 3);
}

void TestServerProgram::tasksRunOnTheInstrument()
{
    ServerSession session;
    QVERIFY(session.start());
    ServerProcess& server = session.server();
    ClientConnection& client = session.client();

    // Supply readings of the one hub the server starts with.
    client.sendTask(10, 21);
    ClientConnection::Reply reply = client.onlyReply(Wait);
    QVERIFY2(reply.code == 10, qPrintable(reply.errorString()));
    SensorsReport sensors;
    sensors.fromByteArray(reply.body);
    QCOMPARE(sensors.identifier(), 21u);
    QCOMPARE(sensors.hubsSensorsData().size(), 1);

    // A resistivity task before any initialisation has no factors to
    // convert its readings with: it fails, and the recovery follows.
    const EriTask task = EriScenario::task(QStringLiteral("0:0"), QStringLiteral("0:3"),
                                           QStringLiteral("0=0:1/0:2"), false, 22);
    reply = client.exchange(task);
    QCOMPARE(reply.code, 4);
    QVERIFY2(reply.errorString().startsWith(QStringLiteral("Initialization error\n")), qPrintable(reply.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(server.control("written").contains("1 24ff"), Wait);
}

QTEST_GUILESS_MAIN(TestServerProgram)
#include "tst_e2e_server.moc"
