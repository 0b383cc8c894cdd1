/*
 * Drives a resistivity task through Core, from performTask to the report signal, and checks the
 * answer to a good run and to a fault injected during the cycles. makeCore builds a fresh Core on
 * a simulated instrument and records its reports as Answer values; perform runs the task on it,
 * repeating runs spoilt by an early time-out. After a failure waitForRecoveryEnd must come before
 * the instrument's final state is checked. The factories are static, so init installs the thread
 * factory and cleanup takes both away.
 */
#include <QtTest>

#include "BusLog.h"
#include "CanBusDeviceFactory.h"
#include "Core.h"
#include "EriReport.h"
#include "EriScenario.h"
#include "ErrorReport.h"
#include "Hardware.h"
#include "HubsTask.h"
#include "SimulatedInstrument.h"

#include <memory>

using namespace EriScenario;

namespace {

constexpr quint32 Identifier = 41;

// Plain copies of what a report held, so the checks do not depend on how long the report lives.
// The code of -1 stands for no answer within the time limit.
struct Answer
{
    int code = -1;
    quint32 identifier = 0;
    QString error;
    int cycles = 0;
    int records = 0;
};

} // namespace

// The resistivity task as the dispatcher runs it: its report or error goes
// to the client, and a failure is followed by the recovery sequence.
class EriCoreTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Core> m_core;
    // Points to the instrument handed out last by the device factory; not owned here, and valid
    // just as long as the Core using it.
    SimulatedInstrument* m_instrument = nullptr;
    QList<Answer> m_answers;
    bool m_injected = false;

    void makeCore()
    {
        m_answers.clear();
        // Must be in place before Core is constructed: the constructor asks for its device, and
        // m_instrument is dereferenced right after it.
        CanBusDeviceFactory::setFactory([this](QString*) -> QCanBusDevice* {
            m_instrument = new SimulatedInstrument();
            m_instrument->setFastSampling(true);
            return m_instrument;
        });
        // The new Core is built before reset destroys the old one, so on a repeated attempt the
        // two exist side by side for a moment.
        m_core.reset(new Core(nullptr));
        useFactorsOf(*m_instrument);
        connect(m_core.get(), &Core::s_report, this, [this](const Report* report) {
            Answer answer;
            answer.code = report->code();
            answer.identifier = report->identifier();
            answer.records = report->records().size();
            if (const auto* error = dynamic_cast<const ErrorReport*>(report))
                answer.error = error->errorString();
            if (const auto* eri = dynamic_cast<const EriReport*>(report))
                answer.cycles = eri->cycles();
            m_answers.append(answer);
        });
    }

    // Runs the task and returns the one answer it gets; whileRunning may
    // inject a fault and set m_injected. A run that a loaded machine broke
    // with a reply time-out before any injection is made again.
    Answer perform(const std::function<void()>& whileRunning = {})
    {
        // The loop ends through its returns, at the latest in the third attempt, whose answer is
        // handed back whatever it says.
        for (int attempt = 1;; ++attempt) {
            m_injected = false;
            makeCore();
            const EriTask eri = task("0:10", "0:40", "0=0:14/0:16 1=0:16/0:18", false, Identifier);
            m_core->performTask(&eri);
            QElapsedTimer timer;
            timer.start();
            while (m_answers.isEmpty() && timer.elapsed() < 20000) {
                if (whileRunning)
                    whileRunning();
                // Runs the event loop, without which queued signals would not arrive, and gives
                // whileRunning a turn about once a millisecond.
                QTest::qWait(1);
            }
            if (m_answers.isEmpty())
                return Answer();
            const Answer answer = m_answers.takeFirst();
            // After an injection a time-out may be the very result under test, so it is returned
            // and not tried again.
            if (attempt == 3 || !replyTimeout(answer.error) || m_injected)
                return answer;
            waitForRecoveryEnd();
        }
    }

    // A task without a thread is refused as invalid once no recovery runs.
    bool waitForRecoveryEnd()
    {
        HubsTask probe;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            // Drops earlier answers, so that the one examined below belongs to this probe. It is
            // examined before events run, which means the refusal has to be emitted inside
            // performTask.
            m_answers.clear();
            m_core->performTask(&probe);
            if (!m_answers.isEmpty() && m_answers.first().error.startsWith(QStringLiteral("Invalid task\n")))
                return true;
            QTest::qWait(5);
        }
        return false;
    }

private slots:
    void init()
    {
        restoreDefaults();
        Core::setTaskThreadFactory([](const Task& task, QObject* parent) -> UsualThread* {
            // Code 3 marks the resistivity task and makes the cast below valid. Other tasks get no
            // thread, which waitForRecoveryEnd relies on.
            if (task.code() != 3)
                return nullptr;
            return new EriThread(static_cast<const EriTask&>(task), parent);
        });
    }

    void cleanup()
    {
        // Core goes first, while the factories it was built with are still installed; m_instrument
        // must not be used after this.
        m_core.reset();
        Core::setTaskThreadFactory({});
        CanBusDeviceFactory::setFactory({});
        restoreDefaults();
    }

    void reported()
    {
        const Answer answer = perform();
        QCOMPARE(answer.code, 3);
        QCOMPARE(answer.identifier, Identifier);
        QCOMPARE(answer.cycles, 5);
        QCOMPARE(answer.records, 100);
    }

    void failureDuringCycles_data()
    {
        // Also selects how the end text is matched: as the real end for the fault message, as a
        // fragment for the silent transmitter, whose text goes on with details.
        QTest::addColumn<bool>("faultMessage");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::newRow("transmitter trips")
            << true << "Transmitter detected high temperature\n" << "\nA - B: 0:10 - 0:40";
        QTest::newRow("transmitter falls silent")
            << false << "Can not receive frame\n" << Hardware::DeviceInfo::longName(0, 1) + " [0x00000001|0x";
    }
    void failureDuringCycles()
    {
        QFETCH(bool, faultMessage);
        QFETCH(QString, start);
        QFETCH(QString, end);
        const Answer answer = perform([&] {
            // The probes' pulse and those of cycles 0 and 2.
            if (m_injected || BusLog::framesOf(m_instrument->written(), Hardware::Transmitter::Command::TAB).size() < 3)
                return;
            // Set before the fault, so that it is injected once and perform does not repeat the
            // run.
            m_injected = true;
            if (faultMessage)
                m_instrument->sendTransmitterOff(Hardware::Transmitter::Fail::HighTemperature);
            else
                m_instrument->setReplyFault(0, 1, SimulatedInstrument::ReplyFault::Silent);
        });
        QVERIFY(m_injected);
        QCOMPARE(answer.code, 4);
        QCOMPARE(answer.identifier, Identifier);
        QVERIFY2(answer.error.startsWith(start), qPrintable(answer.error));
        QVERIFY2(faultMessage ? answer.error.endsWith(end) : answer.error.contains(end), qPrintable(answer.error));

        // The recovery leaves the output safe and the lines open.
        m_instrument->setReplyFault(0, 1, SimulatedInstrument::ReplyFault::None);
        // The transmitter answers again from here on, as the recovery needs its replies to finish.
        QVERIFY(waitForRecoveryEnd());
        QCOMPARE(m_instrument->transmitterPolarity(), 0);
        QVERIFY(!m_instrument->relay(0, 0, 10, true));
        QVERIFY(!m_instrument->relay(0, 1, 14, true));
        QVERIFY(m_answers.size() <= 1); // the probe's answer only: nothing more of the task
    }
};

QTEST_GUILESS_MAIN(EriCoreTest)
#include "tst_eri_core.moc"
