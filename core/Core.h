#pragma once

#include "Record.h"

#include <QCanBusDevice>
#include <QList>
#include <QObject>

#include <functional>

class Crash;
class QElapsedTimer;
class QThread;
class Report;
class Task;
class Thread;
class ThreadDeleter;
class UsualThread;

namespace ServerSide {
namespace Property {
constexpr int MaxRecords = 100;
} // namespace Property
} // namespace ServerSide

// The hub between the client service, the CAN bus and the worker threads:
// answers, refuses or accepts each task, turns a task thread's one result
// into a report, watches every received batch for fault messages, writes the
// workers' frames and runs the recovery sequence after any fault.
class Core : public QObject
{
    Q_OBJECT

public:
    // Builds the task thread of a task, with the given parent; null when the
    // code has none.
    using TaskThreadFactory = std::function<UsualThread*(const Task& task, QObject* parent)>;

    explicit Core(QObject* parent);
    ~Core() override;

    void performTask(const Task* task);

    // Test seam: replaces the table of task threads (an empty function puts
    // the table back).
    static void setTaskThreadFactory(TaskThreadFactory factory);
    // The thread of the task's code from the table, built from a copy of
    // the task with the given parent and not started; null for a code
    // without one.
    static UsualThread* makeTaskThread(const Task& task, QObject* parent);

    // Abandoned task threads that may still run at once, the current one
    // counted among them since anything may abandon it: a task that would
    // start a thread beyond this is answered without one.
    static constexpr int MaxPendingThreads = 16;
    // Worker threads run small, fixed jobs; the board's address space is
    // 32 bits wide and abandoned threads can pile up.
    static constexpr uint WorkerStackSize = 256 * 1024;

signals:
    void s_report(const Report* report);

private slots:
    // Connected by signature: a blocking call whose connection is cut while
    // it runs then leaves no slot object for the worker to destroy, and a
    // finished thread calls nothing of ours.
    void on_usualWriteCanBusFrame(const QCanBusFrame& canBusFrame);
    void on_crashWriteCanBusFrame(const QCanBusFrame& canBusFrame);
    void on_crashFinished();

private:
    void on_framesReceived();
    void on_errorOccurred(QCanBusDevice::CanBusError error);
    void on_report(Report* report);
    void on_error(const QString& error);

    void startCrashThread();
    void restartCrashThread();
    void deleteUsualThread();
    void emitErrorReport(const QString& error);
    void emitTaskErrorReport(const Task* task, const QString& error);
    void emitSensorsReport(const Task* task);
    void cutRecords();
    void record(const QCanBusFrame& canBusFrame, bool output);
    UsualThread* createTaskThread(const Task* task);
    static bool startThread(QThread* thread);

    QCanBusDevice* m_canBusDevice;
    UsualThread* m_usualThread;
    Thread* m_crashThread;
    ThreadDeleter* m_threadDeleter;
    Crash* m_crash;
    QElapsedTimer* m_elapsedTimer;
    quint32 m_identifier;
    bool m_minorThread;
    QList<Record> m_records;
};
