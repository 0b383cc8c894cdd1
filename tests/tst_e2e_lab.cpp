#include "ClientConnection.h"
#include "ErrorReport.h"
#include "LabReport.h"
#include "LabScenario.h"
#include "ServerProcess.h"
#include "ServerSession.h"

#include <QtTest>

// A laboratory task through the built server and the simulated instrument,
// from the client's frame to its report.
class TestLabProgram : public QObject
{
    Q_OBJECT

private slots:
    void switchConfigurationAndRefusal();
};

namespace {

constexpr qint8 LabCode = 8;
constexpr int ErrorCode = 4;
} // namespace

void TestLabProgram::switchConfigurationAndRefusal()
{
    ServerSession session;
    QVERIFY(session.start());
    ServerProcess& server = session.server();
    ClientConnection& client = session.client();

    LabScenario::Fields fields;
    fields.test = 3;
    fields.hardwareIdentifier = 6;
    fields.rows = {2};
    fields.rowsRelays = {{0, 50}, {1, 65}};
    ClientConnection::Reply reply = client.exchange(LabCode, LabScenario::body(fields, 31));
    QCOMPARE(reply.code, int(LabCode));
    LabReport report;
    report.fromByteArray(reply.body);
    QCOMPARE(report.identifier(), 31u);
    QVERIFY(report.ok());
    QVERIFY(report.samples().isEmpty());
    QVERIFY(report.text().isNull());
    QVERIFY(!report.records().isEmpty());
    const QList<QByteArray> written = server.control("written");
    // The block's own frames, in order, after its ping.
    QList<QByteArray> commands;
    for (const QByteArray& line : written) {
        // "6 ", the code, the command identifier, then the data.
        if (line.startsWith("6 "))
            commands << line.mid(2, 2) + line.mid(6);
    }
    QCOMPARE(commands, (QList<QByteArray>{"00", "32", "3302", "300032", "300141", "31"}));

    fields.test = 17;
    reply = client.exchange(LabCode, LabScenario::body(fields, 32));
    QCOMPARE(reply.code, ErrorCode);
    ErrorReport error;
    error.fromByteArray(reply.body);
    QCOMPARE(error.identifier(), 32u);
    QCOMPARE(error.errorString(), QStringLiteral("Invalid task\nLabThread::validateTask, test == 17"));
}

QTEST_GUILESS_MAIN(TestLabProgram)
#include "tst_e2e_lab.moc"
