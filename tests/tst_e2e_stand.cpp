#include "ClientConnection.h"
#include "EngineTask.h"
#include "ErrorReport.h"
#include "ServerProcess.h"
#include "ServerSession.h"
#include "StandReport.h"
#include "StandScenario.h"
#include "TaskFromFields.h"

#include <QtTest>

// A test-stand task through the built server binary on the simulated
// instrument, talked to as a client would.
class TestStandProgram : public QObject
{
    Q_OBJECT

private slots:
    void standTasks();
};

namespace {
constexpr int Wait = 10000;

bool startsOneOf(const QList<QByteArray>& lines, const QByteArray& prefix)
{
    for (const QByteArray& line : lines)
        if (line.startsWith(prefix))
            return true;
    return false;
}

} // namespace

void TestStandProgram::standTasks()
{
    ServerSession session;
    QVERIFY(session.start());
    ServerProcess& server = session.server();
    ClientConnection& client = session.client();

    // A block that is no switch block is refused before any module is asked.
    const StandTask refused = StandScenario::task(1, 2, 3, 4, 2, 10, 1, false, 31);
    ClientConnection::Reply reply = client.exchange(refused);
    QCOMPARE(reply.code, 4);
    ErrorReport error;
    error.fromByteArray(reply.body);
    QCOMPARE(error.identifier(), 31u);
    QCOMPARE(error.errorString(), QStringLiteral("Invalid task\nStandThread::validateTask, hardwareIdentifier == 0x02, "
                                                 "!Assistant::validateSwitchHardwareIdentifier(hardwareIdentifier)"));
    // What went out is the recovery's alone: identifier 255, or none.
    for (const QByteArray& line : server.control("written")) {
        const QByteArray payload = line.mid(line.indexOf(' ') + 1);
        QVERIFY2(payload.size() == 2 || payload.mid(2, 2) == "ff", line.constData());
    }

    // Accepted, it runs on the stand: the transmitter and the receivers
    // answer, block 1 is switched and pulsed, and the first reading, with
    // no factors stored yet, ends it; the recovery stops the transmitter.
    // The refusal's recovery is refused meanwhile.
    const StandTask quick = StandScenario::task(1, 3, 3, 4, 2, 10, 1, false, 32);
    reply = client.exchangeAfterRecovery(14, quick.toByteArray());
    QCOMPARE(reply.code, 4);
    error.fromByteArray(reply.body);
    QCOMPARE(error.identifier(), 32u);
    QVERIFY2(error.errorString().startsWith(QStringLiteral("Initialization error\nUsualThread::rxConvert, ")),
             qPrintable(error.errorString()));
    QVERIFY(!error.records().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(server.control("written").contains("1 24ff"), Wait);
    const QList<QByteArray> written = server.control("written");
    QVERIFY(startsOneOf(written, "3 30")); // SCfg to block 1
    QVERIFY(startsOneOf(written, "1 21")); // the transmitter's positive pulse

    // With the receivers' own factors read by a transmitter-control task
    // (no memory card needed), the sound block passes.
    reply = client.exchangeAfterRecovery(2, taskFromFields<EngineTask>(quint32(33), qint32(0), quint16(0)).toByteArray());
    QCOMPARE(reply.code, 2);
    reply = client.exchangeAfterRecovery(14, StandScenario::task(1, 3, 3, 4, 2, 10, 1, false, 34).toByteArray());
    QCOMPARE(reply.code, 14);
    StandReport report;
    report.fromByteArray(reply.body);
    QCOMPARE(report.identifier(), 34u);
    QCOMPARE(report.text(), QStringLiteral("OK"));
    QVERIFY(report.ok());
}

QTEST_GUILESS_MAIN(TestStandProgram)
#include "tst_e2e_stand.moc"
