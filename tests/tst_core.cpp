/*
 * These tests drive the dispatcher, Core, through performTask and device events, and check the
 * reports it emits and the frames it writes. Two static factory hooks replace its surroundings:
 * one supplies a SimulatedInstrument as the CAN device, the other turns a task code into a
 * ProbeThread that plays a Script. Reports are copied into m_reports on the main thread, while the
 * script threads share three atomic globals with it for release, start and finish. A test first
 * fills m_scripts and calls makeCore, then performs tasks. The last test exercises ThreadDeleter
 * by itself.
 */
#include "CanBusDeviceFactory.h"
#include "CancelReport.h"
#include "Core.h"
#include "ErrorReport.h"
#include "Hardware.h"
#include "InitializeTask.h"
#include "NoteBook.h"
#include "ProbeThread.h"
#include "Recovery.h"
#include "Sensors.h"
#include "SensorsReport.h"
#include "SimulatedInstrument.h"
#include "Task.h"
#include "ThreadDeleter.h"
#include "Translate.h"
#include "UsualThread.h"

#include <QPointer>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Milliseconds. Wait is an upper limit for things that must happen, so a passing test rarely
// spends it; Quiet is always spent in full, to give an unwanted report or frame time to show up.
constexpr int Wait = 5000;
constexpr int Quiet = 200;
constexpr quint8 Absent = 40; // no module of hub 0 has this identifier

// What a scripted task thread does, in this order: awaited pings to the
// output-current receiver, frames to an absent module, then (when holding)
// it waits for the test to let it go; it ends with a report, or with an
// error when told to fail or when a write failed.
struct Script
{
    // Each ping makes two records, the frame sent and its reply.
    int pings = 0;
    // Nobody answers these frames, so each makes exactly one record and tests can count records
    // exactly.
    int sends = 0;
    bool hold = false;
    bool fail = false;
    // Zero keeps the thread's default stack size.
    uint stackSize = 0;
};

// Shared between the script threads and the main thread, hence atomic. They are global, so init
// must reset them before each test.
std::atomic<bool> g_release{false};
std::atomic<int> g_started{0};
std::atomic<int> g_emitted{0};

// The task thread that plays the script.
ProbeThread* scriptThread(const Task& task, const Script& script, QObject* parent)
{
    // The script is captured by value, because the thread may outlive both the caller's copy and
    // the entry in m_scripts.
    auto* thread = new ProbeThread(
        [script](ProbeThread& probe) {
            // Counted before any traffic, so a test can tell that a thread really runs even when
            // its script sends nothing.
            ++g_started;
            bool ok = true;
            // The first failed write or missing reply clears ok, which ends this loop and skips
            // the next one; the thread still goes on to finish().
            for (int i = 0; ok && i < script.pings; ++i) {
                const quint8 id = probe.newCommandIdentifier();
                // The same identifier goes into the ping and into the wait, so only the reply to
                // this very ping satisfies it.
                ok = probe.sendCommand(0, 7, Hardware::General::Command::Ping, id, QByteArray())
                     && probe.waitMessage(0, 7, Hardware::General::Message::RePing, id, Hardware::Property::SoftTimeout);
            }
            for (int i = 0; ok && i < script.sends; ++i)
                ok = probe.sendCommand(0, Absent, Hardware::General::Command::Ping, probe.newCommandIdentifier(),
                                       QByteArray());
            QElapsedTimer timer;
            timer.start();
            // The 20 second limit lets a held thread end even if a test never releases it.
            while (script.hold && !g_release && timer.elapsed() < 20000)
                QThread::msleep(1);
            // The error must be set before finish(), which ends the thread's work with either a
            // report or an error.
            if (script.fail)
                probe.setError(QStringLiteral("Scripted failure\nScriptThread::run"));
            probe.finish();
            // Raised only after finish() has returned, so a test that sees the new count knows the
            // report has been posted, even if the main thread has not yet delivered it.
            ++g_emitted;
            return ok;
        },
        parent);
    // Tests tell whose report arrived by this identifier, as several tasks may share one code.
    thread->setReportIdentifier(task.identifier());
    if (script.stackSize != 0)
        thread->setStackSize(script.stackSize);
    return thread;
}

// A copy of what a test needs from a report, so nothing depends on the report object once the
// signal handler returns. The code starts at -1 so that value(0) on an empty list cannot pass for
// a Cancel report, whose code is 0.
struct Captured
{
    int code = -1;
    quint32 identifier = 0;
    QString error;
    QStringList records;
    QByteArray body;
};

} // namespace

// The dispatcher against the simulated instrument, with scripted task
// threads standing in for the real ones.
class TestCore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cancelIdle();
    void cancelDuringTask();
    void cancelDuringRecovery();
    void noDevice();
    void deviceNotConnectedDuringRecovery();
    void sensorsDuringTask();
    void sensorsThreadReplaced();
    void initializeTranslatedAtAccept();
    void taskDuringRecovery();
    void taskWithoutThreadRefusedAsInvalid();
    void faultWhileIdle();
    void faultDuringTask();
    void nonDataFrameIgnored();
    void deviceError_data();
    void deviceError();
    void deviceErrorDuringRecovery();
    void writeRefusedInsideWriteFrame();
    void taskFailure();
    void queuedReportDropped_data();
    void queuedReportDropped();
    void recordsKeepLast100();
    void threadThatFailsToStart();
    void abandonedThreadsBounded();
    void currentThreadAtTheBoundReports();
    void threadDeleterDeletesOnce();

private:
    void makeCore(bool device = true);
    void perform(int code, quint32 identifier);
    bool waitForReports(int count, int timeoutMs = Wait);
    QList<Captured> takeReports();
    // Runs the event loop until no recovery runs any more.
    bool waitForRecoveryEnd(int timeoutMs = 20000);
    static int countWritten(const QList<QCanBusFrame>& frames, quint32 frameId, quint8 code);
    // Held Sensors tasks, three times the bound of task threads: the
    // current one and those it replaced reach the bound, the rest are
    // answered from the readings at hand.
    void reachThreadBound();

    std::unique_ptr<Core> m_core;
    // Set when the device factory runs and owned by whoever asked for the device; the test never
    // deletes it. It stays null when makeCore is told to make no device.
    SimulatedInstrument* m_sim = nullptr;
    QList<Captured> m_reports;
    QMap<int, Script> m_scripts; // by task code; a code without entry has no thread
};

namespace {

// A task that carries only a code and an identifier. Its payload is empty, so it suits tests where
// the script, not the task's content, decides what happens.
template <typename T>
class TestTask : public Task
{
public:
    TestTask(int code, quint32 identifier)
        : m_code(code)
    {
        setIdentifier(identifier);
    }
    int code() const override { return m_code; }
    QByteArray toByteArray() const override { return {}; }
    void fromByteArray(const QByteArray&) override {}

private:
    int m_code;
};

// The %1 takes the code of the refused task; the full message continues with the step the recovery
// is at.
const QString RecoveryPrefix = QStringLiteral("Running system recovery\nCore::performTask, taskCode == %1, m_crashThread != nullptr\n");

} // namespace

// Qt Test calls this before every test function and every data row, so each starts with no
// scripts, no reports and zeroed counters.
void TestCore::init()
{
    g_release = false;
    g_started = 0;
    g_emitted = 0;
    m_reports.clear();
    m_scripts.clear();
    m_sim = nullptr;
    // The hook is static and captures this test object, so cleanup has to take it out again. It
    // reads m_scripts at the moment a task is accepted, which lets a test change a script between
    // two tasks.
    Core::setTaskThreadFactory([this](const Task& task, QObject* parent) -> UsualThread* {
        if (!m_scripts.contains(task.code()))
            return nullptr;
        return scriptThread(task, m_scripts.value(task.code()), parent);
    });
}

void TestCore::cleanup()
{
    // Held threads are released before the dispatcher is destroyed; otherwise they would keep
    // polling until their 20 second limit. The hooks go last, once no Core is left to use them.
    g_release = true;
    m_core.reset();
    Core::setTaskThreadFactory({});
    CanBusDeviceFactory::setFactory({});
}

// Installs the device hook and then constructs Core, in that order, because Core asks for its
// device while it is being constructed. Without a device Core prints a warning, which has to be
// announced before the constructor runs; Qt Test fails the test if an announced message does not
// come.
void TestCore::makeCore(bool device)
{
    CanBusDeviceFactory::setFactory([this, device](QString*) -> QCanBusDevice* {
        if (!device)
            return nullptr;
        m_sim = new SimulatedInstrument();
        return m_sim;
    });
    if (!device)
        QTest::ignoreMessage(QtWarningMsg, "Core::Core, !(m_canBusDevice != nullptr)");
    m_core.reset(new Core(nullptr));
    // Core emits on the main thread, so the copy is made inside the emit. That is why many tests
    // can look at m_reports right after perform, without running the event loop.
    connect(m_core.get(), &Core::s_report, this, [this](const Report* report) {
        Captured captured;
        captured.code = report->code();
        captured.identifier = report->identifier();
        captured.records = report->records();
        captured.body = report->toByteArray();
        // Only error reports have a text; for others the string stays null.
        if (const ErrorReport* error = dynamic_cast<const ErrorReport*>(report))
            captured.error = error->errorString();
        m_reports.append(captured);
    });
}

void TestCore::perform(int code, quint32 identifier)
{
    // The task lives on the stack and is gone when this call returns.
    TestTask<void> task(code, identifier);
    m_core->performTask(&task);
}

// Runs the event loop, since reports of task threads are delivered through it. It returns true for
// more reports than asked for as well, so tests that need an exact number wait for Quiet and then
// compare the size.
bool TestCore::waitForReports(int count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (m_reports.size() < count && timer.elapsed() < timeoutMs)
        QTest::qWait(1);
    return m_reports.size() >= count;
}

// Hands over the reports collected so far and leaves the list empty, so later counts start from
// zero.
QList<Captured> TestCore::takeReports()
{
    QList<Captured> reports;
    reports.swap(m_reports);
    return reports;
}

// Needs code 13 to have no script and the texts to be in English. While a recovery runs, each
// probe gets the recovery refusal; once it is over, the probe gets "Invalid task", and any other
// last answer gives false.
bool TestCore::waitForRecoveryEnd(int timeoutMs)
{
    // A code without thread is refused as invalid once the recovery is over;
    // the answers to these probes are taken out, the others stay.
    constexpr quint32 Probe = 999;
    const QString answer = Recovery::awaitEnd(
        [this] {
            perform(13, Probe);
            QString answer;
            // Going backwards keeps removeAt from shifting entries not yet visited, and makes the
            // newest probe's answer the one returned.
            for (int i = m_reports.size() - 1; i >= 0; --i) {
                if (m_reports.at(i).identifier == Probe) {
                    if (answer.isNull())
                        answer = m_reports.at(i).error;
                    m_reports.removeAt(i);
                }
            }
            return answer;
        },
        timeoutMs);
    return answer.startsWith(QStringLiteral("Invalid task"));
}

int TestCore::countWritten(const QList<QCanBusFrame>& frames, quint32 frameId, quint8 code)
{
    int count = 0;
    // The payload is tested for emptiness before its first byte is read. The cast matters because
    // char may be signed: a byte of 0x80 or more would otherwise never equal the code.
    for (const QCanBusFrame& frame : frames)
        count += frame.frameId() == frameId && !frame.payload().isEmpty()
                 && static_cast<quint8>(frame.payload().at(0)) == code;
    return count;
}

// With nothing to stop, Cancel is still answered once, under its own identifier, and no frame is
// written. The pause comes before the reports are taken so that a second one would be counted.
void TestCore::cancelIdle()
{
    makeCore();
    perform(0, 7);
    QTest::qWait(Quiet);
    const QList<Captured> reports = takeReports();
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.at(0).code, 0);
    QCOMPARE(reports.at(0).identifier, 7u);
    QVERIFY(reports.at(0).records.isEmpty());
    QVERIFY(m_sim->written().isEmpty()); // no recovery
}

void TestCore::cancelDuringTask()
{
    makeCore();
    // The values are pings, sends, hold, fail and stackSize: one unanswered frame, then wait for
    // release.
    m_scripts[3] = Script{0, 1, true, false, 0};
    perform(3, 5);
    QVERIFY(m_sim->waitForWritten(1));
    perform(0, 6);
    // Cancel is answered inside performTask, before the abandoned thread has ended. The report is
    // left in the list, so the final count of 1 covers this one and a late one from the task.
    QCOMPARE(m_reports.size(), 1);
    QCOMPARE(m_reports.at(0).code, 0);
    QCOMPARE(m_reports.at(0).identifier, 6u);
    QVERIFY(waitForRecoveryEnd());
    g_release = true;
    QTRY_COMPARE_WITH_TIMEOUT(g_emitted.load(), 1, Wait);
    QTest::qWait(Quiet);
    QCOMPARE(takeReports().size(), 1); // the task's report never comes
    QCOMPARE(countWritten(m_sim->written(), 1, Hardware::Transmitter::Command::TStop), 1);
}

// Cancel during a recovery is answered at once and does not start another one.
void TestCore::cancelDuringRecovery()
{
    makeCore();
    // Silent modules make every step of the recovery run through its retries, which keeps it going
    // long enough for the test to act in the middle of it.
    m_sim->setReplyFault(0, 1, SimulatedInstrument::ReplyFault::Silent);
    m_sim->setReplyFault(0, 0, SimulatedInstrument::ReplyFault::Silent);
    m_sim->sendTransmitterOff(0);
    QVERIFY(m_sim->waitForWritten(1));
    perform(0, 8);
    QCOMPARE(m_reports.size(), 1);
    QCOMPARE(m_reports.at(0).code, 0);
    QVERIFY(waitForRecoveryEnd());
    // One recovery: three tries of the transmitter, three of its supply.
    QCOMPARE(countWritten(m_sim->written(), 1, Hardware::Transmitter::Command::TStop), 3);
    QCOMPARE(countWritten(m_sim->written(), 0, Hardware::SupplyManager::Command::SMReset), 3);
}

void TestCore::noDevice()
{
    makeCore(false);
    // A reading is at hand, yet the Sensors task below must end in an error: without a device it
    // is not answered from cached values. Cancel is answered even then.
    Sensors::instance()->setExternalSupplyVoltage(0, 12345.0f);
    perform(0, 1);
    perform(10, 2);
    const QList<Captured> reports = takeReports();
    QCOMPARE(reports.size(), 2);
    QCOMPARE(reports.at(0).code, 0);
    QCOMPARE(reports.at(1).code, 4);
    QCOMPARE(reports.at(1).identifier, 2u);
    QCOMPARE(reports.at(1).error,
             QStringLiteral("Can not access data bus\nCore::performTask, taskCode == 10, nullptr == m_canBusDevice "
                            "|| m_canBusDevice->state() != QCanBusDevice::ConnectedState"));
}

// The recovery is still running when the device goes, so the answer shows that the device is
// checked before the recovery.
void TestCore::deviceNotConnectedDuringRecovery()
{
    makeCore();
    m_sim->setReplyFault(0, 1, SimulatedInstrument::ReplyFault::Silent);
    m_sim->setReplyFault(0, 0, SimulatedInstrument::ReplyFault::Silent);
    m_sim->sendTransmitterOff(0);
    QVERIFY(m_sim->waitForWritten(1));
    m_sim->disconnectDevice();
    perform(3, 3);
    QCOMPARE(m_reports.size(), 1);
    QVERIFY(m_reports.at(0).error.startsWith(QStringLiteral("Can not access data bus\nCore::performTask, taskCode == 3,")));
}

// While another task runs, a Sensors task is answered from the Sensors singleton and other tasks
// are refused.
void TestCore::sensorsDuringTask()
{
    makeCore();
    Sensors::instance()->reset(0);
    Sensors::instance()->setExternalSupplyVoltage(0, 12345.0f);
    m_scripts[3] = Script{0, 1, true, false, 0};
    perform(3, 1);
    QVERIFY(m_sim->waitForWritten(1));
    // Neither 10 nor 5 has a script here. Still, neither is refused as invalid, so the dispatcher
    // decides on a busy bus before it asks for a thread.
    perform(10, 2);
    perform(5, 3);
    QList<Captured> reports = takeReports();
    QCOMPARE(reports.size(), 2);
    QCOMPARE(reports.at(0).code, 10);
    QCOMPARE(reports.at(0).identifier, 2u);
    QVERIFY(reports.at(0).records.isEmpty());
    // The voltage is read back from the serialized body, which shows that the report itself
    // carries the stored value.
    SensorsReport cached;
    cached.fromByteArray(reports.at(0).body);
    QCOMPARE(cached.hubsSensorsData().value(0).externalSupplyVoltage(), 12345.0f);
    QCOMPARE(reports.at(1).identifier, 3u);
    QCOMPARE(reports.at(1).error, QStringLiteral("Running another task\nCore::performTask, taskCode == 5, "
                                                 "m_minorThread == false, m_usualThread != nullptr"));
    // The running task goes on and reports.
    g_release = true;
    QVERIFY(waitForReports(1));
    reports = takeReports();
    QCOMPARE(reports.at(0).code, 10);
    QCOMPARE(reports.at(0).identifier, 1u);
    QCOMPARE(reports.at(0).records.size(), 1);
}

// A running Sensors thread, unlike other tasks, gives way to a new task. Both threads finish, so
// g_emitted reaches 2, but only the new one's report arrives.
void TestCore::sensorsThreadReplaced()
{
    makeCore();
    m_scripts[10] = Script{0, 1, true, false, 0};
    m_scripts[3] = Script{1, 0, false, false, 0};
    perform(10, 1);
    QVERIFY(m_sim->waitForWritten(1));
    perform(3, 2);
    QVERIFY(waitForReports(1));
    g_release = true;
    QTRY_COMPARE_WITH_TIMEOUT(g_emitted.load(), 2, Wait);
    QTest::qWait(Quiet);
    const QList<Captured> reports = takeReports();
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.at(0).identifier, 2u);
    // The new task's own traffic only: its ping and the reply.
    QCOMPARE(reports.at(0).records.size(), 2);
}

void TestCore::initializeTranslatedAtAccept()
{
    // A failing check returns from the function early; the destructor still switches back to
    // English, on which the texts compared in other tests depend.
    struct English
    {
        ~English() { Translate::translate(0); }
    } english;
    makeCore();
    // The scripted thread never translates: a Russian refusal during it
    // shows that the dispatcher applied the locale when it accepted the task.
    m_scripts[7] = Script{0, 1, true, false, 0};
    InitializeTask task;
    task.fromByteArray(QByteArray::fromHex("00000001" "01" "00" "00000000"));
    m_core->performTask(&task);
    QVERIFY(m_sim->waitForWritten(1));
    perform(5, 2);
    QCOMPARE(m_reports.size(), 1);
    // Only the part before the first newline is a translated text, so the rest is cut off.
    QCOMPARE(m_reports.at(0).error.section(QLatin1Char('\n'), 0, 0),
             QString::fromUtf8("Выполняется другое задание"));
    g_release = true;
    // The refusal is already in the list; the second report is that of the released task.
    QVERIFY(waitForReports(2));
}

void TestCore::taskDuringRecovery()
{
    makeCore();
    m_sim->setReplyFault(0, 1, SimulatedInstrument::ReplyFault::Silent);
    m_sim->setReplyFault(0, 0, SimulatedInstrument::ReplyFault::Silent);
    m_sim->sendTransmitterOff(0);
    QVERIFY(m_sim->waitForWritten(1));
    perform(3, 4);
    const QList<Captured> reports = takeReports();
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.at(0).identifier, 4u);
    QVERIFY(reports.at(0).records.isEmpty());
    const QString error = reports.at(0).error;
    // Which of the two steps is running depends on timing, so either is accepted.
    QVERIFY2(error == RecoveryPrefix.arg(3) + QStringLiteral("Trying to switch off the transmitter...")
                 || error == RecoveryPrefix.arg(3) + QStringLiteral("Trying to switch off the supply..."),
             qPrintable(error));
    QVERIFY(waitForRecoveryEnd());
}

// The factory hook makes no thread for a code without script (13 here):
// the task is refused as invalid and the dispatcher stays idle.
void TestCore::taskWithoutThreadRefusedAsInvalid()
{
    makeCore();
    perform(13, 9);
    const QList<Captured> reports = takeReports();
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.at(0).identifier, 9u);
    QCOMPARE(reports.at(0).error, QStringLiteral("Invalid task\nCore::performTask, taskCode == 13"));
    // Not busy afterwards.
    perform(13, 10);
    QCOMPARE(takeReports().size(), 1);
}

// A fault message from the transmitter starts a recovery by itself. With no task there is nobody
// to answer, so no report may appear, neither at once nor after the recovery.
void TestCore::faultWhileIdle()
{
    makeCore();
    m_sim->sendTransmitterOff(1);
    QVERIFY(m_sim->waitForWritten(1));
    QCOMPARE(m_sim->written().at(0).frameId(), 1u);
    QCOMPARE(m_sim->written().at(0).payload(), QByteArray::fromHex("24ff"));
    QVERIFY(m_reports.isEmpty());
    QVERIFY(waitForRecoveryEnd());
    QVERIFY(m_reports.isEmpty());
}

// A fault during a task ends it with an error under the task's identifier, and the thread's own
// later report is dropped.
void TestCore::faultDuringTask()
{
    makeCore();
    // The note is expected as the last line of the error text.
    NoteBook::instance()->setNote(QStringLiteral("A - B: 1 - 2"));
    m_scripts[9] = Script{0, 2, true, false, 0};
    perform(9, 12);
    QVERIFY(m_sim->waitForWritten(2));
    m_sim->sendTransmitterOff(3);
    QVERIFY(waitForReports(1));
    // The thread is released only after the fault was reported, so its finish() comes from a task
    // that is already over.
    QTest::qWait(Quiet);
    g_release = true;
    QTRY_COMPARE_WITH_TIMEOUT(g_emitted.load(), 1, Wait);
    QTest::qWait(Quiet);
    const QList<Captured> reports = takeReports();
    // NoteBook is shared by all tests, so it is cleared before the comparisons, which may return
    // early.
    NoteBook::instance()->clear();
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.at(0).code, 4);
    QCOMPARE(reports.at(0).identifier, 12u);
    QCOMPARE(reports.at(0).error, QStringLiteral("Transmitter detected discharger failure\n"
                                                 "Crash::crash, Hardware::Transmitter::Fail::DischargerFailure == reason\n"
                                                 "A - B: 1 - 2"));
    const QStringList records = reports.at(0).records;
    // Two frames written by the script, then the fault message itself, which is recorded before
    // the error is made.
    QCOMPARE(records.size(), 3);
    QVERIFY(records.at(0).contains(QStringLiteral("| o |")));
    QVERIFY2(records.at(2).contains(QStringLiteral("| i |")) && records.at(2).contains(QStringLiteral("TOff")),
             qPrintable(records.at(2)));
    QVERIFY(waitForRecoveryEnd());
}

void TestCore::nonDataFrameIgnored()
{
    makeCore();
    m_scripts[3] = Script{0, 1, true, false, 0};
    perform(3, 21);
    QVERIFY(m_sim->waitForWritten(1));
    // An error frame holding the bytes of a fault message: two warning
    // lines, and it is neither recorded nor examined.
    QCanBusFrame frame(1, QByteArray::fromHex("2a00"));
    frame.setFrameType(QCanBusFrame::ErrorFrame);
    // Qt Test matches these messages exactly and fails if either is not printed, so the two lines
    // also prove that the frame arrived.
    QTest::ignoreMessage(QtWarningMsg, "Core::on_framesReceived, frameType == 2, frameType != QCanBusFrame::DataFrame");
    QTest::ignoreMessage(QtWarningMsg, "QFlags(0x1)"); // the error class of identifier 1
    m_sim->sendFrame(frame);
    QTest::qWait(Quiet);
    QVERIFY(m_reports.isEmpty());
    QCOMPARE(m_sim->written().size(), 1); // no recovery
    g_release = true;
    QVERIFY(waitForReports(1));
    const Captured report = takeReports().at(0);
    QCOMPARE(report.identifier, 21u);
    // Just the frame the script wrote; the error frame would have made it 2.
    QCOMPARE(report.records.size(), 1);
}

// The two rows differ in who gets the error: identifier 0 with no records when idle, the task's
// identifier and its one record otherwise.
void TestCore::deviceError_data()
{
    QTest::addColumn<bool>("task");
    QTest::newRow("idle, before any task") << false;
    QTest::newRow("during a task") << true;
}

// A device error is reported within raiseError and followed by one recovery in both rows. In the
// row with a task, the thread is released afterwards to show that it adds no second report.
void TestCore::deviceError()
{
    QFETCH(bool, task);
    makeCore();
    if (task) {
        m_scripts[3] = Script{0, 1, true, false, 0};
        perform(3, 21);
        QVERIFY(m_sim->waitForWritten(1));
    }
    m_sim->raiseError(QCanBusDevice::ReadError, QStringLiteral("Frame read failure"));
    QCOMPARE(m_reports.size(), 1);
    QCOMPARE(m_reports.at(0).code, 4);
    QCOMPARE(m_reports.at(0).identifier, task ? 21u : 0u);
    QCOMPARE(m_reports.at(0).error,
             QStringLiteral("Data bus error\nCore::on_errorOccurred, error == Frame read failure"));
    QCOMPARE(m_reports.at(0).records.size(), task ? 1 : 0);
    QVERIFY(waitForRecoveryEnd());
    g_release = true;
    QTest::qWait(Quiet);
    QCOMPARE(takeReports().size(), 1);
    QCOMPARE(countWritten(m_sim->written(), 1, Hardware::Transmitter::Command::TStop), 1);
}

// An error of the device during a recovery is neither reported nor allowed to restart it: the
// transmitter still gets just its three tries.
void TestCore::deviceErrorDuringRecovery()
{
    makeCore();
    m_sim->setReplyFault(0, 1, SimulatedInstrument::ReplyFault::Silent);
    m_sim->setReplyFault(0, 0, SimulatedInstrument::ReplyFault::Silent);
    m_sim->sendTransmitterOff(0);
    QVERIFY(m_sim->waitForWritten(1));
    m_sim->raiseError(QCanBusDevice::ReadError, QStringLiteral("Frame read failure"));
    QVERIFY(waitForRecoveryEnd());
    QVERIFY(m_reports.isEmpty());
    QCOMPARE(countWritten(m_sim->written(), 1, Hardware::Transmitter::Command::TStop), 3);
}

void TestCore::writeRefusedInsideWriteFrame()
{
    makeCore();
    m_scripts[3] = Script{0, 1, false, false, 0};
    // Set before the task is performed, because the script writes as soon as its thread runs.
    m_sim->refuseWrites(1, true);
    perform(3, 31);
    QVERIFY(waitForReports(1));
    QTRY_COMPARE_WITH_TIMEOUT(g_emitted.load(), 1, Wait);
    QTest::qWait(Quiet);
    const QList<Captured> reports = takeReports();
    // The write error only; the thread's own failure is not reported again.
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.at(0).identifier, 31u);
    QVERIFY2(reports.at(0).error.startsWith(QStringLiteral("Data bus error\nCore::on_errorOccurred, error == ")),
             qPrintable(reports.at(0).error));
    QVERIFY(waitForRecoveryEnd());
}

// An error from the thread itself is passed on under the task's identifier with the records so
// far, here the ping and its reply, and then starts a recovery.
void TestCore::taskFailure()
{
    makeCore();
    m_scripts[1] = Script{1, 0, false, true, 0};
    perform(1, 41);
    QVERIFY(waitForReports(1));
    const QList<Captured> reports = takeReports();
    QCOMPARE(reports.at(0).code, 4);
    QCOMPARE(reports.at(0).identifier, 41u);
    QCOMPARE(reports.at(0).error, QStringLiteral("Scripted failure\nScriptThread::run"));
    QCOMPARE(reports.at(0).records.size(), 2);
    QVERIFY(m_sim->waitForWritten(2)); // the recovery's first frame after the ping
    QCOMPARE(m_sim->written().at(1).payload(), QByteArray::fromHex("24ff"));
    QVERIFY(waitForRecoveryEnd());
}

// Two ways in which a report can become outdated between being posted and being delivered.
void TestCore::queuedReportDropped_data()
{
    QTest::addColumn<int>("firstCode");
    QTest::addColumn<int>("secondCode");
    QTest::newRow("Cancel after the report was queued") << 3 << 0;
    QTest::newRow("Sensors replaced after its report was queued") << 10 << 3;
}

void TestCore::queuedReportDropped()
{
    QFETCH(int, firstCode);
    QFETCH(int, secondCode);
    makeCore();
    m_scripts[firstCode] = Script{0, 0, true, false, 0};
    // In the second row the task that replaces Sensors needs a script of its own that ends at
    // once. In the first row code 3 is the first task and keeps its script.
    m_scripts[3] = secondCode == 3 ? Script{0, 0, false, false, 0} : m_scripts[3];
    perform(firstCode, 1);
    QTRY_COMPARE_WITH_TIMEOUT(g_started.load(), 1, Wait);
    // The report is posted while the main thread is held here.
    g_release = true;
    QElapsedTimer timer;
    timer.start();
    // Plain sleeping, not qWait: running the event loop here would deliver the report before the
    // next task can make it outdated.
    while (g_emitted < 1 && timer.elapsed() < Wait)
        QThread::msleep(1);
    QCOMPARE(g_emitted.load(), 1);
    perform(secondCode, 2);
    QVERIFY(waitForReports(1));
    QTest::qWait(Quiet);
    const QList<Captured> reports = takeReports();
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.last().identifier, 2u);
    // Cancel answers with code 0, a finished script with code 10.
    QCOMPARE(reports.last().code, secondCode == 0 ? 0 : 10);
    QVERIFY(waitForRecoveryEnd());
}

void TestCore::recordsKeepLast100()
{
    makeCore();
    m_scripts[5] = Script{60, 90, false, false, 0};
    perform(5, 51);
    // The longer limit allows for 60 pings that each wait for their reply.
    QVERIFY(waitForReports(1, 20000));
    const Captured report = takeReports().at(0);
    QCOMPARE(report.code, 10);
    const QStringList records = report.records;
    // Of 120 + 90 = 210 frames the oldest 110 are dropped. That is an even number, so the list
    // begins with a ping sent and not with a reply.
    QCOMPARE(records.size(), 100);
    // 120 frames of the pings, then 90 written: the last 5 pairs remain.
    for (int i = 0; i < 10; ++i)
        QVERIFY2(records.at(i).contains(i % 2 == 0 ? QStringLiteral("| o |") : QStringLiteral("| i |")),
                 qPrintable(records.at(i)));
    for (int i = 10; i < 100; ++i)
        QVERIFY2(records.at(i).contains(QStringLiteral("| o |")), qPrintable(records.at(i)));
}

void TestCore::threadThatFailsToStart()
{
    makeCore();
    m_scripts[3] = Script{0, 0, false, false, 1}; // below any stack minimum
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^QThread::start: ")));
    perform(3, 61);
    QCOMPARE(m_reports.size(), 1);
    QCOMPARE(m_reports.at(0).identifier, 61u);
    QCOMPARE(m_reports.at(0).error, QStringLiteral("Running another task\nCore::performTask, taskCode == 3, "
                                                   "!m_usualThread->isRunning()"));
    // Takes the refusal out, so that the wait below counts only the report of the next task.
    takeReports();
    // Not busy afterwards, and nothing to recover.
    m_scripts[3] = Script{1, 0, false, false, 0};
    perform(3, 62);
    QVERIFY(waitForReports(1));
    QCOMPARE(takeReports().at(0).identifier, 62u);
    // Neither the failed start nor the normal end of the second task wrote a recovery frame.
    QCOMPARE(countWritten(m_sim->written(), 1, Hardware::Transmitter::Command::TStop), 0);
}

void TestCore::reachThreadBound()
{
    makeCore();
    // Sensors tasks alone fill the bound; this script is for a later task 3, which then has a
    // thread available and is refused because of the bound only.
    m_scripts[3] = Script{0, 0, true, false, 0};
    m_scripts[10] = Script{0, 0, true, false, 0};
    const int tasks = 3 * Core::MaxPendingThreads;
    // Each new Sensors task replaces the held thread before it. With a bound of 16 there are 48
    // tasks: 1 to 16 get threads, and 17 to 48 make the 32 reports counted below.
    for (int i = 1; i <= tasks; ++i)
        perform(10, static_cast<quint32>(i));
    // The current thread counts as abandoned already: 15 replaced ones and
    // the current one; the rest were answered from the readings at hand.
    QTRY_COMPARE_WITH_TIMEOUT(g_started.load(), Core::MaxPendingThreads, Wait);
    const QList<Captured> reports = takeReports();
    QCOMPARE(reports.size(), tasks - Core::MaxPendingThreads);
    for (const Captured& report : reports)
        QCOMPARE(report.code, 10);
    QCOMPARE(reports.first().identifier, static_cast<quint32>(Core::MaxPendingThreads + 1));
}

void TestCore::abandonedThreadsBounded()
{
    reachThreadBound();
    // A failed check inside the helper returns only from the helper, so the caller has to stop by
    // itself.
    if (QTest::currentTestFailed())
        return;

    // Cancel abandons the current one, the 16th; once the recovery is over,
    // a task that a 17th could follow is refused, and a Sensors task is
    // still answered from the readings.
    perform(0, 100);
    QCOMPARE(takeReports().value(0).code, 0);
    // After Cancel there is no current thread, so the sum in this message is 16 + 0, which reaches
    // the bound of 16.
    const QString bound = QStringLiteral("Running another task\nCore::performTask, taskCode == 3, "
                                         "m_threadDeleter->pendingThreads() + (m_usualThread != nullptr) >= %1")
                              .arg(Core::MaxPendingThreads);
    QElapsedTimer timer;
    timer.start();
    QString answer;
    // The refusal for a running recovery comes first, so the bound shows only after it is over.
    // The loop stops at the first other answer, which is then compared.
    do {
        QTest::qWait(5);
        perform(3, 101);
        answer = takeReports().value(0).error;
    } while (answer.startsWith(QStringLiteral("Running system recovery")) && timer.elapsed() < Wait);
    QCOMPARE(answer, bound);
    perform(10, 102);
    const QList<Captured> reports = takeReports();
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.at(0).code, 10);
    QCOMPARE(reports.at(0).identifier, 102u);
    QTest::qWait(Quiet);
    // Unchanged after the refusals and the cached answer: none of them started a thread.
    QCOMPARE(g_started.load(), Core::MaxPendingThreads);

    // Once the abandoned threads have ended, their reports reach nobody and
    // Sensors tasks start and replace threads again.
    g_release = true;
    QTRY_COMPARE_WITH_TIMEOUT(g_emitted.load(), Core::MaxPendingThreads, Wait);
    QTest::qWait(Quiet);
    QVERIFY(m_reports.isEmpty());
    // Holds the two new threads. The first is replaced by the second, and the second has not
    // finished, so no report may come although both started.
    g_release = false;
    perform(10, 1000);
    perform(10, 1001);
    QTRY_COMPARE_WITH_TIMEOUT(g_started.load(), Core::MaxPendingThreads + 2, Wait);
    QVERIFY(m_reports.isEmpty());
}

void TestCore::currentThreadAtTheBoundReports()
{
    reachThreadBound();
    if (QTest::currentTestFailed())
        return;
    // The bound abandons nothing: released with the replaced ones, the
    // current thread, the 16th, still reports, and it alone.
    g_release = true;
    QTRY_COMPARE_WITH_TIMEOUT(g_emitted.load(), Core::MaxPendingThreads, Wait);
    QVERIFY(waitForReports(1));
    QTest::qWait(Quiet);
    const QList<Captured> reports = takeReports();
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.at(0).code, 10);
    // Identifiers started at 1, so the last task that got a thread has the number of the bound.
    QCOMPARE(reports.at(0).identifier, static_cast<quint32>(Core::MaxPendingThreads));
}

namespace {
// A thread that runs until go is set. It starts out set, so by default the thread ends at once.
class QuickThread : public QThread
{
public:
    using QThread::QThread;
    std::atomic<bool> go{true};

protected:
    void run() override
    {
        while (!go)
            msleep(1);
        Thread::fence(); // as Core's threads do when they finish
    }
};
} // namespace

// Hands 60 threads to the deleter, 20 for each of the three moments, and checks that its count of
// pending threads returns to zero and that every thread object is gone.
void TestCore::threadDeleterDeletesOnce()
{
    ThreadDeleter deleter(nullptr);
    QList<QPointer<QThread>> threads;
    // Threads that end at every moment round the deleter's look at them:
    // already finished, finishing, and running for a while.
    for (int i = 0; i < 60; ++i) {
        QuickThread* thread = new QuickThread(&deleter);
        // Set before start(), so run() cannot see the default first. For i = 2, 5, 8 and so on the
        // thread keeps looping.
        thread->go = i % 3 != 2;
        thread->start();
        if (i % 3 == 0)
            thread->wait();
        // The QPointer is taken before the hand-over and becomes null when the object is deleted,
        // so the list can be checked later without touching deleted threads.
        threads.append(thread);
        deleter.deleteThread(thread);
        // Using the pointer after the hand-over works because this thread is still looping in
        // run() and cannot have finished yet.
        if (i % 3 == 2)
            thread->go = true;
    }
    // A null pointer must not count as pending, or the wait below would never see zero.
    deleter.deleteThread(nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(deleter.pendingThreads(), 0, Wait);
    QTest::qWait(Quiet); // the deferred deletions
    for (const QPointer<QThread>& thread : threads)
        QVERIFY(thread.isNull());
}

// The tests need a running event loop for queued reports and deferred deletions but no windows, so
// this main creates a QCoreApplication.
QTEST_GUILESS_MAIN(TestCore)
#include "tst_core.moc"
