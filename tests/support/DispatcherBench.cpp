/*
 * Builds a Core whose device is a simulated instrument and whose task threads come from
 * makeThread, and records what the Core reports. Tasks go in through performTask, their threads
 * are remembered in m_threads, and the reports come back over s_report into m_answers, which the
 * waiting methods poll while they run the event loop. Frames written to the instrument go to the
 * watcher set last by onWritten. The end of a recovery is found with probe tasks.
 */
#include "DispatcherBench.h"

#include "CanBusDeviceFactory.h"
#include "CancelTask.h"
#include "Core.h"
#include "ErrorReport.h"
#include "FindTask.h"
#include "FindThread.h"
#include "Hardware.h"
#include "HiddenTask.h"
#include "HiddenThread.h"
#include "HubsTask.h"
#include "HubsThread.h"
#include "LabTask.h"
#include "LabThread.h"
#include "Recovery.h"
#include "SimulatedInstrument.h"
#include "Task.h"
#include "UsualThread.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// A code without a thread: refused as invalid once no recovery runs.
constexpr int ProbeCode = 100;
// Probe answers are recognised by this identifier alone and taken off the list, so no task of a
// test may carry it.
constexpr quint32 ProbeIdentifier = 0xfffffff0;

class Probe : public Task
{
public:
    Probe() { setIdentifier(ProbeIdentifier); }
    int code() const override { return ProbeCode; }
    QByteArray toByteArray() const override { return {}; }
    void fromByteArray(const QByteArray&) override {}
};

UsualThread* makeThread(const Task& task, QObject* parent)
{
    // The casts are unchecked: a task that returns one of these codes must be of the class named
    // beside it. Other codes give null, which is passed on without recording a thread.
    switch (task.code()) {
    case 5:
        return new FindThread(static_cast<const FindTask&>(task), parent);
    case 6:
        return new HubsThread(static_cast<const HubsTask&>(task), parent);
    case 8:
        return new LabThread(static_cast<const LabTask&>(task), parent);
    case 13:
        return new HiddenThread(static_cast<const HiddenTask&>(task), parent);
    default:
        return nullptr;
    }
}

} // namespace

DispatcherBench::DispatcherBench(SimulatedInstrument* instrument)
    : m_instrument(instrument)
{
    CanBusDeviceFactory::setFactory([instrument](QString*) -> QCanBusDevice* { return instrument; });
    Core::setTaskThreadFactory([this](const Task& task, QObject* parent) {
        UsualThread* thread = makeThread(task, parent);
        if (thread != nullptr)
            m_threads.append(thread);
        return thread;
    });
    m_core.reset(new Core(nullptr));
    // The override is needed only while the Core is built; left in place, it could hand out the
    // same instrument, which the Core owns, a second time.
    CanBusDeviceFactory::setFactory({});
    connect(m_core.get(), &Core::s_report, this, [this](const Report* report) {
        Answer answer;
        answer.code = report->code();
        answer.identifier = report->identifier();
        if (const auto* error = dynamic_cast<const ErrorReport*>(report))
            answer.error = error->errorString();
        m_answers.append(answer);
    });
    // Queued: the writer waits for its frame's write, so the watcher runs
    // before the next frame of the same writer.
    connect(m_instrument, &QCanBusDevice::framesWritten, this,
            [this] {
                if (!m_watcher)
                    return;
                // Compared by position, as one signal may find several new frames and a later one
                // none.
                const QList<QCanBusFrame> written = m_instrument->written();
                for (; m_watched < written.size(); ++m_watched)
                    m_watcher(written.at(m_watched));
            },
            Qt::QueuedConnection);
}

DispatcherBench::~DispatcherBench()
{
    // The Core goes first, while its thread factory is still set; the factory captures this bench
    // and must not outlive it.
    m_core.reset();
    Core::setTaskThreadFactory({});
}

void DispatcherBench::onWritten(const std::function<void(const QCanBusFrame&)>& watcher)
{
    // Frames already written are skipped: with 5 on record, the first one shown is the sixth.
    m_watched = m_instrument->written().size();
    m_watcher = watcher;
}

void DispatcherBench::atFirstPulse(const std::function<void()>& action)
{
    onWritten([this, action](const QCanBusFrame& frame) {
        if (frame.frameId() != Hardware::Transmitter::Property::HardwareIdentifier || frame.payload().isEmpty()
            || quint8(frame.payload().at(0)) != Hardware::Transmitter::Command::TAB)
            return;
        // A copy: clearing the watcher ends this closure.
        const std::function<void()> run = action;
        // This also moves m_watched to the end of the record, so the delivery loop that called
        // this closure stops instead of calling an empty watcher.
        onWritten({});
        run();
    });
}

void DispatcherBench::perform(const Task& task)
{
    m_core->performTask(&task);
}

void DispatcherBench::cancel()
{
    CancelTask task;
    m_core->performTask(&task);
}

bool DispatcherBench::waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // Not QTest::qWaitFor: its pauses of 10 ms between event passes would
    // hold the replies back past the transmitter's own reply limit.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QTest::qWait(1);
    return done();
}

bool DispatcherBench::waitForAnswers(int count, int timeoutMs)
{
    // Counts the answers held since the start, not new ones: with 2 held, a count of 3 waits for
    // one more.
    return waitUntil([&] { return m_answers.size() >= count; }, timeoutMs);
}

bool DispatcherBench::threadsEnded() const
{
    // A deleted thread leaves a null pointer and counts as ended; one that has not started yet
    // does not.
    for (const QPointer<UsualThread>& thread : m_threads) {
        if (!thread.isNull() && !thread->isFinished())
            return false;
    }
    return true;
}

bool DispatcherBench::waitForRecovery(int timeoutMs)
{
    const QString answer = Recovery::awaitEnd(
        [this] {
            const Probe probe;
            m_core->performTask(&probe);
            // The probe's answer is taken out, the others stay.
            QString error;
            for (int i = m_answers.size() - 1; i >= 0; --i) {
                if (m_answers.at(i).identifier == ProbeIdentifier) {
                    error = m_answers.at(i).error;
                    m_answers.removeAt(i);
                }
            }
            return error;
        },
        timeoutMs);
    return answer.startsWith(QStringLiteral("Invalid task"));
}

bool DispatcherBench::waitForRecoveryEnd(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Both waits share one limit: if the recovery took 12000 of 30000 ms, the threads get 18000.
    return waitForRecovery(timeoutMs)
        && waitUntil([this] { return threadsEnded(); }, int(qMax<qint64>(0, timeoutMs - timer.elapsed())));
}
