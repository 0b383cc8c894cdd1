#include "ClientConnection.h"
#include "CommandReport.h"
#include "CommandTask.h"
#include "Customize.h"
#include "Hardware.h"
#include "ServerProcess.h"
#include "ServerSession.h"

#include <QtTest>

// The module console through the built server binary, the simulated
// instrument standing in for the bus: from the client's frame to its report.
class TestCommandProgram : public QObject
{
    Q_OBJECT

private slots:
    void consoleRunsModuleCommands();
};

namespace {
constexpr int Wait = 10000;
constexpr qint8 CommandCode = 1;
constexpr qint8 ErrorCode = 4;

QByteArray commandBody(quint32 identifier, const QByteArray& command, const QByteArray& parameters)
{
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    Customize::customizeDataStream(&stream);
    stream << identifier << command << parameters << quint16(0);
    return body;
}

ClientConnection::Reply ask(ClientConnection& client, quint32 identifier, const QByteArray& command,
                            const char* parametersHex)
{
    return client.exchange(CommandCode, commandBody(identifier, command, QByteArray::fromHex(parametersHex)));
}

CommandReport commandReport(const ClientConnection::Reply& reply)
{
    CommandReport report;
    report.fromByteArray(reply.body);
    return report;
}

} // namespace

void TestCommandProgram::consoleRunsModuleCommands()
{
    ServerSession session;
    QVERIFY(session.start());
    ServerProcess& server = session.server();
    ClientConnection& client = session.client();

    // The simulated transmitter's firmware, with its query and answer traced.
    ClientConnection::Reply reply = ask(client, 51, "info", "0001");
    QVERIFY2(reply.code == CommandCode, qPrintable(reply.errorString()));
    CommandReport report = commandReport(reply);
    QCOMPARE(report.identifier(), 51u);
    QCOMPARE(report.result(), QStringLiteral("256"));
    QCOMPARE(report.records().size(), 2);

    reply = ask(client, 52, "smSupplyVoltage", "00");
    QVERIFY2(reply.code == CommandCode, qPrintable(reply.errorString()));
    QCOMPARE(commandReport(reply).result(),
             QStringLiteral("External supply voltage: 12.500 V\nInternal supply voltage: 12.000 V\n"
                            "Circuit breaker: 1\nBattery charge: 1"));

    // A word the console does not know: a null result, nothing sent.
    const int writtenBefore = server.control("written").size();
    reply = ask(client, 53, "txstop", "");
    QCOMPARE(reply.code, int(CommandCode));
    report = commandReport(reply);
    QCOMPARE(report.identifier(), 53u);
    QVERIFY(report.result().isNull());
    QVERIFY(reply.body.endsWith(QByteArray::fromHex("ffffffff")));
    QCOMPARE(server.control("written").size(), writtenBefore);

    // The voltage index reaches the transmitter as its two bytes.
    reply = ask(client, 54, "txSet", "0123");
    QCOMPARE(commandReport(reply).result(), QStringLiteral("OK"));
    const QList<QByteArray> written = server.control("written");
    QCOMPARE(written.size(), writtenBefore + 1);
    QVERIFY2(written.last().startsWith("1 20") && written.last().endsWith("0123"), written.last().constData());

    // A refused block: the error report, and the recovery that follows it.
    reply = ask(client, 55, "swOff", "000407");
    QCOMPARE(reply.code, int(ErrorCode));
    QCOMPARE(reply.errorString(), Hardware::ServerSide::Error::InvalidTask()
                                      + QStringLiteral("\nCommandThread::run, command == swOff, block == 1, "
                                                       "!Hardware::Switch::Property::Offs[block]"));
    QTRY_VERIFY_WITH_TIMEOUT(server.control("written").contains("1 24ff"), Wait);
}

QTEST_GUILESS_MAIN(TestCommandProgram)
#include "tst_e2e_command.moc"
