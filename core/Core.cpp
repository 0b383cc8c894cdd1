#include "Core.h"

#include "CanBusDeviceFactory.h"
#include "CancelReport.h"
#include "CommandTask.h"
#include "CommandThread.h"
#include "Crash.h"
#include "CrashThread.h"
#include "EngineTask.h"
#include "EngineThread.h"
#include "EriTask.h"
#include "EriThread.h"
#include "ErrorReport.h"
#include "FindTask.h"
#include "FindThread.h"
#include "HiddenTask.h"
#include "HiddenThread.h"
#include "Hardware.h"
#include "Hubs.h"
#include "HubsTask.h"
#include "HubsThread.h"
#include "InitializeTask.h"
#include "InitializeThread.h"
#include "LabTask.h"
#include "LabThread.h"
#include "RecordInterpreter.h"
#include "ResistanceTask.h"
#include "ResistanceThread.h"
#include "Sensors.h"
#include "SensorsReport.h"
#include "SensorsTask.h"
#include "SensorsThread.h"
#include "SettingsTask.h"
#include "SettingsThread.h"
#include "SpTask.h"
#include "SpThread.h"
#include "StandTask.h"
#include "StandThread.h"
#include "Task.h"
#include "ThreadDeleter.h"
#include "Translate.h"
#include "UsualThread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <utility>
#include <QTimer>

namespace {

constexpr int CancelCode = 0;
constexpr int InitializeCode = 7;
constexpr int SensorsCode = 10;
// A recovery thread that could not be started is tried again after this.
constexpr int CrashRestartDelay = 100;
// Longest single wait, in ms, before the destructor delivers queued calls again.
constexpr unsigned long PumpInterval = 5;

// Built on first use, so it exists however early setTaskThreadFactory is called.
Core::TaskThreadFactory& taskThreadFactory()
{
    static Core::TaskThreadFactory factory;
    return factory;
}

using MakeThread = UsualThread* (*)(const Task& task, QObject* parent);

template <class TaskClass, class ThreadClass>
UsualThread* makeThread(const Task& task, QObject* parent)
{
    return new ThreadClass(static_cast<const TaskClass&>(task), parent);
}

// One row per task code that has a thread: the code comes from the task
// class itself, so a row cannot pair a code with the wrong class.
template <class TaskClass, class ThreadClass>
std::pair<int, MakeThread> row()
{
    return std::make_pair(TaskClass().code(), &makeThread<TaskClass, ThreadClass>);
}

const QHash<int, MakeThread>& taskThreads()
{
    static const QHash<int, MakeThread> table = {
        row<CommandTask, CommandThread>(),
        row<EngineTask, EngineThread>(),
        row<EriTask, EriThread>(),
        row<HiddenTask, HiddenThread>(),
        row<FindTask, FindThread>(),
        row<HubsTask, HubsThread>(),
        row<InitializeTask, InitializeThread>(),
        row<LabTask, LabThread>(),
        row<ResistanceTask, ResistanceThread>(),
        row<SensorsTask, SensorsThread>(),
        row<SettingsTask, SettingsThread>(),
        row<SpTask, SpThread>(),
        row<StandTask, StandThread>(),
    };
    return table;
}

} // namespace

// A missing or unconnected device does not stop construction: Cancel is still answered, and other
// tasks are refused with a data bus error.
Core::Core(QObject* parent)
    : QObject(parent)
    , m_canBusDevice(nullptr)
    , m_usualThread(nullptr)
    , m_crashThread(nullptr)
    , m_threadDeleter(new ThreadDeleter(this))
    , m_crash(new Crash)
    , m_elapsedTimer(new QElapsedTimer)
    , m_identifier(0)
    , m_minorThread(false)
{
    m_canBusDevice = CanBusDeviceFactory::create(nullptr);
    if (m_canBusDevice != nullptr) {
        m_canBusDevice->setParent(this);
        // The handlers are attached before connectDevice, so an error raised while connecting is
        // not missed. Being direct, they run inside the device's own call, which is why
        // on_errorOccurred can run in the middle of writeFrame.
        connect(m_canBusDevice, &QCanBusDevice::framesReceived, this, &Core::on_framesReceived,
                Qt::DirectConnection);
        connect(m_canBusDevice, &QCanBusDevice::errorOccurred, this, &Core::on_errorOccurred,
                Qt::DirectConnection);
        if (!m_canBusDevice->connectDevice())
            qWarning().noquote() << QStringLiteral("Core::Core, !m_canBusDevice->connectDevice()");
    } else {
        qWarning().noquote() << QStringLiteral("Core::Core, !(m_canBusDevice != nullptr)");
    }
    // With one hub the recovery has no external switches to visit.
    Hubs::instance()->setHubs(1);
}

// The device is cut off first, so that no late frame or error can start another thread during the
// teardown. Then the task thread is given up, the recovery is waited for, and the abandoned
// threads are disposed of last.
Core::~Core()
{
    if (m_canBusDevice != nullptr)
        disconnect(m_canBusDevice, nullptr, this, nullptr);
    deleteUsualThread();
    // The recovery may be blocked in a frame write queued to this object;
    // deliver such calls while waiting instead of waiting for ever.
    while (m_crashThread != nullptr && !m_crashThread->wait(PumpInterval))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // The recovery has ended, but its queued finished() may not have been delivered. If the loop
    // above did deliver it, the pointer is already null and this is skipped.
    if (m_crashThread != nullptr)
        on_crashFinished();
    m_threadDeleter->disposeAll(this);
    delete m_crash;
    delete m_elapsedTimer;
}

void Core::setTaskThreadFactory(TaskThreadFactory factory)
{
    taskThreadFactory() = std::move(factory);
}

void Core::performTask(const Task* task)
{
    if (task == nullptr)
        qBadAlloc();
    const int code = task->code();
    namespace Error = Hardware::ServerSide::Error;

    if (code == CancelCode) {
        if (m_crashThread == nullptr && m_usualThread != nullptr) {
            startCrashThread();
            deleteUsualThread();
        }
        CancelReport report;
        report.setIdentifier(task->identifier());
        emit s_report(&report);
        return;
    }

    if (m_canBusDevice == nullptr || m_canBusDevice->state() != QCanBusDevice::ConnectedState) {
        emitTaskErrorReport(task, Error::CanNotAccessDataBus() + QLatin1Char('\n')
                                      + QStringLiteral("Core::performTask, taskCode == %1, nullptr == m_canBusDevice "
                                                       "|| m_canBusDevice->state() != QCanBusDevice::ConnectedState")
                                            .arg(code));
        return;
    }

    if (m_crashThread != nullptr) {
        emitTaskErrorReport(task, Error::RunningSystemRecovery() + QLatin1Char('\n')
                                      + QStringLiteral("Core::performTask, taskCode == %1, m_crashThread != nullptr")
                                            .arg(code)
                                      + QLatin1Char('\n') + static_cast<CrashThread*>(m_crashThread)->state());
        return;
    }

    // Abandoned task threads run on until their waits run out. Every path
    // that abandons one (a replaced Sensors task, Cancel, a fault, a device
    // error, a failure) still does so, but while too many still run no new
    // thread is started: the task is answered as during any other task. The
    // current thread counts as abandoned already: nothing stops a Cancel, a
    // fault or a failure from abandoning it, and its successor, later.
    const bool bounded =
        m_threadDeleter->pendingThreads() + (m_usualThread != nullptr ? 1 : 0) >= MaxPendingThreads;
    if ((m_usualThread != nullptr && !m_minorThread) || bounded) {
        if (code == SensorsCode) {
            emitSensorsReport(task);
            return;
        }
        const QString reason = bounded
            ? QStringLiteral("m_threadDeleter->pendingThreads() + (m_usualThread != nullptr) >= %1")
                  .arg(MaxPendingThreads)
            : QStringLiteral("m_minorThread == false, m_usualThread != nullptr");
        emitTaskErrorReport(task, Error::RunningAnotherTask() + QLatin1Char('\n')
                                      + QStringLiteral("Core::performTask, taskCode == %1, %2")
                                            .arg(QString::number(code), reason));
        return;
    }

    deleteUsualThread();

    m_identifier = task->identifier();
    m_records.clear();

    if (code == InitializeCode)
        Translate::translate(static_cast<const InitializeTask*>(task)->locale());
    UsualThread* thread = createTaskThread(task);
    if (thread == nullptr) {
        emitErrorReport(Error::InvalidTask() + QLatin1Char('\n')
                        + QStringLiteral("Core::performTask, taskCode == %1").arg(code));
        return;
    }

    m_usualThread = thread;
    connect(thread, &UsualThread::s_report, this, &Core::on_report, Qt::QueuedConnection);
    m_minorThread = code == SensorsCode;
    connect(thread, SIGNAL(s_writeCanBusFrame(QCanBusFrame)), this, SLOT(on_usualWriteCanBusFrame(QCanBusFrame)),
            Qt::BlockingQueuedConnection);
    connect(thread, &UsualThread::s_error, this, &Core::on_error, Qt::QueuedConnection);

    m_elapsedTimer->start();
    if (!startThread(thread)) {
        // Out of threads or memory: nothing ran, so there is nothing to
        // recover; the client hears of it instead of a report that never comes.
        deleteUsualThread();
        emitErrorReport(Error::RunningAnotherTask() + QLatin1Char('\n')
                        + QStringLiteral("Core::performTask, taskCode == %1, !m_usualThread->isRunning()").arg(code));
    }
}

// Data frames are recorded and collected into one batch; other frame types are only logged. The
// batch is searched for a fault before anyone receives it.
void Core::on_framesReceived()
{
    if (m_canBusDevice == nullptr || m_canBusDevice->framesAvailable() == 0)
        return;
    const QVector<QCanBusFrame> frames = m_canBusDevice->readAllFrames();

    QList<QCanBusFrame> batch;
    for (const QCanBusFrame& frame : frames) {
        if (frame.frameType() == QCanBusFrame::DataFrame) {
            batch.append(frame);
            record(frame, false);
        } else {
            qWarning().noquote() << QStringLiteral("Core::on_framesReceived, frameType == %1, "
                                                   "frameType != QCanBusFrame::DataFrame")
                                        .arg(static_cast<int>(frame.frameType()));
            qWarning().noquote() << frame.error();
        }
    }
    if (batch.isEmpty())
        return;

    // The first fault in the batch supplies the error text; the frames after it are not examined.
    bool fault = false;
    for (const QCanBusFrame& frame : qAsConst(batch)) {
        if (m_crash->crash(frame)) {
            fault = true;
            break;
        }
    }

    // While a recovery runs, a further fault starts no second one: the batch goes to the recovery,
    // which is waiting for replies. Otherwise a fault starts the recovery, and the client is told
    // only if a task was running. The batch holding the fault reaches neither thread.
    if (m_crashThread != nullptr) {
        m_crashThread->updateCanBusFrameBuffer(batch);
    } else if (fault) {
        startCrashThread();
        if (m_usualThread != nullptr) {
            deleteUsualThread();
            emitErrorReport(m_crash->lastError());
        }
    } else if (m_usualThread != nullptr) {
        m_usualThread->updateCanBusFrameBuffer(batch);
    }
}

// The task is given up in any case. An error during a recovery is not reported; otherwise the
// report carries the identifier of the last accepted task, or 0 before the first.
void Core::on_errorOccurred(QCanBusDevice::CanBusError)
{
    deleteUsualThread();
    if (m_crashThread == nullptr) {
        startCrashThread();
        emitErrorReport(Hardware::ServerSide::Error::DataBusError() + QLatin1Char('\n')
                        + QStringLiteral("Core::on_errorOccurred, error == %1").arg(m_canBusDevice->errorString()));
    }
}

void Core::on_report(Report* report)
{
    if (report == nullptr)
        qBadAlloc();
    Thread::fence();
    // A report that was already on its way when its thread was abandoned.
    if (m_usualThread == nullptr || sender() != m_usualThread)
        return;
    deleteUsualThread();
    report->setRecords(RecordInterpreter::recordsToStringList(m_records));
    emit s_report(report);
}

void Core::on_error(const QString& error)
{
    Thread::fence();
    if (m_usualThread == nullptr || sender() != m_usualThread)
        return;
    if (m_crashThread == nullptr)
        startCrashThread();
    deleteUsualThread();
    emitErrorReport(error);
}

void Core::on_usualWriteCanBusFrame(const QCanBusFrame& canBusFrame)
{
    // The sender is kept: a device error raised inside writeFrame runs
    // on_errorOccurred in between, which abandons the writing thread.
    QObject* const source = sender();
    Thread::fence();
    if (m_usualThread == nullptr || source != m_usualThread)
        return;
    record(canBusFrame, true);
    const bool written = m_canBusDevice != nullptr && m_canBusDevice->writeFrame(canBusFrame);
    if (m_usualThread != nullptr && source == m_usualThread)
        m_usualThread->updateWriteCanBusFrameState(written);
}

void Core::on_crashWriteCanBusFrame(const QCanBusFrame& canBusFrame)
{
    Thread::fence();
    if (m_crashThread == nullptr || sender() != m_crashThread || m_canBusDevice == nullptr)
        return;
    const bool written = m_canBusDevice->writeFrame(canBusFrame);
    if (m_crashThread != nullptr)
        m_crashThread->updateWriteCanBusFrameState(written);
}

void Core::on_crashFinished()
{
    if (m_crashThread == nullptr)
        return;
    m_crashThread->wait();
    Thread::fence();
    m_crashThread->deleteLater();
    m_crashThread = nullptr;
}

void Core::startCrashThread()
{
    CrashThread* thread = new CrashThread(this);
    m_crashThread = thread;
    connect(thread, SIGNAL(s_writeCanBusFrame(QCanBusFrame)), this, SLOT(on_crashWriteCanBusFrame(QCanBusFrame)),
            Qt::BlockingQueuedConnection);
    connect(thread, SIGNAL(finished()), this, SLOT(on_crashFinished()), Qt::QueuedConnection);
    if (!startThread(thread))
        QTimer::singleShot(CrashRestartDelay, this, &Core::restartCrashThread);
}

void Core::restartCrashThread()
{
    // Tasks stay refused until the modules have been brought to a safe
    // state, so a recovery that could not start is tried until it runs.
    if (m_crashThread == nullptr || m_crashThread->isRunning() || m_crashThread->isFinished())
        return;
    if (!startThread(m_crashThread))
        QTimer::singleShot(CrashRestartDelay, this, &Core::restartCrashThread);
}

void Core::deleteUsualThread()
{
    // Cut off from here at once; the thread keeps its own hand-over fence.
    // What it holds goes back before the next task or report is seen.
    if (m_usualThread != nullptr) {
        disconnect(m_usualThread, nullptr, this, nullptr);
        m_usualThread->cutOff();
    }
    m_threadDeleter->deleteThread(m_usualThread);
    m_usualThread = nullptr;
}

// The report lives on the stack, so receivers of s_report must be finished with it when the emit
// returns; a queued connection would be left with a dangling pointer. The same holds for the two
// functions below.
void Core::emitErrorReport(const QString& error)
{
    ErrorReport report;
    report.setIdentifier(m_identifier);
    report.setErrorString(error);
    report.setRecords(RecordInterpreter::recordsToStringList(m_records));
    emit s_report(&report);
}

// For a task that was not accepted: its own identifier and no records, since those belong to the
// accepted task.
void Core::emitTaskErrorReport(const Task* task, const QString& error)
{
    ErrorReport report;
    report.setIdentifier(task->identifier());
    report.setErrorString(error);
    emit s_report(&report);
}

void Core::emitSensorsReport(const Task* task)
{
    SensorsReport report;
    report.setIdentifier(task->identifier());
    report.setHubsSensorsData(Sensors::instance()->hubsSensorsData());
    emit s_report(&report);
}

// The oldest records go first: the 101st pushes out the first.
void Core::cutRecords()
{
    while (m_records.size() > ServerSide::Property::MaxRecords)
        m_records.removeFirst();
}

void Core::record(const QCanBusFrame& canBusFrame, bool output)
{
    // Before the first task thread the timer has not been started; such
    // frames only appear in error reports sent before any task.
    const quint32 timeStamp = m_elapsedTimer->isValid() ? static_cast<quint32>(m_elapsedTimer->elapsed()) : 0;
    m_records.append(Record(timeStamp, canBusFrame, output));
    cutRecords();
}

UsualThread* Core::createTaskThread(const Task* task)
{
    const TaskThreadFactory& factory = taskThreadFactory();
    if (factory)
        return factory(*task, this);
    // Codes without a thread are refused as invalid.
    return makeTaskThread(*task, this);
}

UsualThread* Core::makeTaskThread(const Task& task, QObject* parent)
{
    const MakeThread make = taskThreads().value(task.code(), nullptr);
    return make != nullptr ? make(task, parent) : nullptr;
}

// A run so short that it is already over counts as started.
bool Core::startThread(QThread* thread)
{
    // Zero is Qt's value for the system default, so a stack size chosen by the thread itself is
    // kept.
    if (thread->stackSize() == 0)
        thread->setStackSize(WorkerStackSize);
    thread->start(QThread::InheritPriority);
    // A failed start leaves the thread neither running nor finished.
    return thread->isRunning() || thread->isFinished();
}
