#include "ClientConnection.h"
#include "EngineTask.h"
#include "GroundScenario.h"
#include "HiddenReport.h"
#include "ResistanceReport.h"
#include "ResistanceThread.h"
#include "SensorsReport.h"
#include "ServerProcess.h"
#include "ServerSession.h"
#include "TaskFromFields.h"

#include <QRegularExpression>
#include <QtTest>

#include <limits>
#include <memory>

// The grounding resistance and two-electrode tasks through the built server
// binary on the simulated instrument, as a client sends them. The server
// starts with no calibration factors (an initialisation would reach the
// memory card), so a run that gets as far as its first readings ends in the
// conversion's error, and the frames written show how far it went; once a
// transmitter-control task has read the receivers' own factors, the runs
// report the simulated ground.
class TestGroundProgram : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void groundingResistance();
    void twoElectrodeClosed();
    void twoElectrodeRefused();
    void twoElectrodePlusOnOneHub();
    void reportsOnceFactorsAreRead();

private:
    ClientConnection::Reply reply(qint8 code, const QByteArray& body);
    // Runs Sensors tasks until one is answered by its report: the recovery
    // that follows a failed task is over. The count of hubs it reports.
    int hubsAfterRecovery();
    bool written(const QString& pattern);

    std::unique_ptr<ServerSession> m_session;
};

namespace {

constexpr int Wait = 10000;

// Empty when the reply is the report of that code and identifier and its
// resistance is the expected one to a part in a thousand; else what differs.
template <typename ReportType>
QString reportedResistance(const ClientConnection::Reply& reply, qint8 code, quint32 identifier, double expected)
{
    if (reply.code != code)
        return QStringLiteral("reply code %1: %2").arg(reply.code).arg(reply.errorString());
    ReportType report;
    report.fromByteArray(reply.body);
    if (report.identifier() != identifier)
        return QStringLiteral("identifier %1").arg(report.identifier());
    if (!(qAbs(report.resistance() - expected) < expected * 1e-3))
        return QStringLiteral("%1 ohm, %2 expected").arg(report.resistance()).arg(expected);
    return QString();
}

} // namespace

void TestGroundProgram::init()
{
    m_session = std::make_unique<ServerSession>();
    QVERIFY(m_session->start());
}

void TestGroundProgram::cleanup()
{
    m_session.reset();
}

ClientConnection::Reply TestGroundProgram::reply(qint8 code, const QByteArray& body)
{
    return m_session->client().exchange(code, body);
}

int TestGroundProgram::hubsAfterRecovery()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < Wait) {
        const ClientConnection::Reply answer = reply(10, ClientConnection::identifierBody(99));
        if (answer.code == 10) {
            SensorsReport report;
            report.fromByteArray(answer.body);
            return report.hubsSensorsData().size();
        }
        QTest::qWait(50);
    }
    return -1;
}

bool TestGroundProgram::written(const QString& pattern)
{
    const QRegularExpression expression(pattern);
    for (const QByteArray& line : m_session->server().control("written"))
        if (expression.match(QString::fromLatin1(line)).hasMatch())
            return true;
    return false;
}

void TestGroundProgram::groundingResistance()
{
    const ClientConnection::Reply refused = reply(9, GroundScenario::resistanceTask(1, 30, 30).toByteArray());
    QCOMPARE(refused.code, 4);
    QCOMPARE(refused.identifier(), 30u);
    QCOMPARE(refused.errorString(), QStringLiteral("Invalid task\nResistanceThread::validateTask, hub == 1, "
                                                   "!Assistant::validateHub(hub)"));
    QCOMPARE(hubsAfterRecovery(), 1);

    const ClientConnection::Reply failed = reply(9, GroundScenario::resistanceTask(0, 30, 31).toByteArray());
    QCOMPARE(failed.code, 4);
    QCOMPARE(failed.identifier(), 31u);
    QVERIFY2(failed.errorString().startsWith(QStringLiteral("Initialization error\nUsualThread::rxConvert, ")),
             qPrintable(failed.errorString()));
    // The first pair, 29 and 30 on switch block 2, on the current lines,
    // then the transmitter's own positive pulse at the lowest index.
    QVERIFY(written(QStringLiteral("^4 30..001d$")));
    QVERIFY(written(QStringLiteral("^4 30..001e$")));
    QVERIFY(written(QStringLiteral("^1 20..0033$")));
    QVERIFY(written(QStringLiteral("^1 21..$")));
    QCOMPARE(hubsAfterRecovery(), 1);
}

void TestGroundProgram::twoElectrodeClosed()
{
    GroundScenario::HiddenFields fields;
    fields.a = 3;
    fields.b = 40;
    const ClientConnection::Reply failed = reply(13, GroundScenario::hiddenTask(fields, 41).toByteArray());
    QCOMPARE(failed.code, 4);
    QCOMPARE(failed.identifier(), 41u);
    QVERIFY2(failed.errorString().startsWith(QStringLiteral("Initialization error\nUsualThread::rxConvert, ")),
             qPrintable(failed.errorString()));
    // Both relays on the current lines and on the lines of channel 0.
    QVERIFY(written(QStringLiteral("^3 30..0003$")));
    QVERIFY(written(QStringLiteral("^5 30..0028$")));
    QVERIFY(written(QStringLiteral("^3 30..0103$")));
    QVERIFY(written(QStringLiteral("^5 30..0128$")));
    QVERIFY(written(QStringLiteral("^1 20..0029$"))); // 10000 mV: index 41
    QCOMPARE(hubsAfterRecovery(), 1);
}

void TestGroundProgram::twoElectrodeRefused()
{
    GroundScenario::HiddenFields fields;
    fields.open = true;
    fields.plus = true;
    fields.targetResistance = std::numeric_limits<float>::quiet_NaN();
    const ClientConnection::Reply refused = reply(13, GroundScenario::hiddenTask(fields, 42).toByteArray());
    QCOMPARE(refused.code, 4);
    QCOMPARE(refused.identifier(), 42u);
    QCOMPARE(refused.errorString(), QStringLiteral("Invalid task\nHiddenThread::validateTask, targetResistance == nan, "
                                                   "targetResistance <= 0.0f"));
    QCOMPARE(hubsAfterRecovery(), 1);
}

// The instrument has one hub: hub 1 does not answer, and the count of one
// hub is back for the recovery and for the next task.
void TestGroundProgram::twoElectrodePlusOnOneHub()
{
    GroundScenario::HiddenFields fields;
    fields.open = true;
    fields.plus = true;
    const ClientConnection::Reply failed = reply(13, GroundScenario::hiddenTask(fields, 43).toByteArray());
    QCOMPARE(failed.code, 4);
    QCOMPARE(failed.identifier(), 43u);
    QVERIFY2(failed.errorString().startsWith(QStringLiteral("Device does not respond\nUsualThread::hardResponse, hub == 1, ")),
             qPrintable(failed.errorString()));
    QCOMPARE(hubsAfterRecovery(), 1);
}

void TestGroundProgram::reportsOnceFactorsAreRead()
{
    ClientConnection& client = m_session->client();
    const ClientConnection::Reply factors =
        client.exchangeDespiteTimeouts(2, taskFromFields<EngineTask>(quint32(50), qint32(0), quint16(0)).toByteArray());
    QVERIFY2(factors.code == 2, qPrintable(factors.errorString()));
    const HalfSpaceModel ground;

    double smallest = std::numeric_limits<double>::max();
    for (const auto& pair : ResistanceThread::neighbourPairs(30))
        smallest = std::min(smallest, ground.loadResistance(HubElectrode(0, pair.first), HubElectrode(0, pair.second)));
    QString result = reportedResistance<ResistanceReport>(
        client.exchangeDespiteTimeouts(9, GroundScenario::resistanceTask(0, 30, 51).toByteArray()), 9, 51, smallest);
    QVERIFY2(result.isEmpty(), qPrintable(result));

    GroundScenario::HiddenFields fields;
    fields.a = 3;
    fields.b = 40;
    result = reportedResistance<HiddenReport>(
        client.exchangeDespiteTimeouts(13, GroundScenario::hiddenTask(fields, 52).toByteArray()), 13, 52,
        ground.loadResistance(HubElectrode(0, 3), HubElectrode(0, 40)));
    QVERIFY2(result.isEmpty(), qPrintable(result));
}

QTEST_GUILESS_MAIN(TestGroundProgram)
#include "tst_e2e_ground.moc"
