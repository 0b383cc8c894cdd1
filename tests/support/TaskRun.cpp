/*
 * Runs one task thread through the harness and copies out what its report or error signal stored,
 * along with whether the run ended in time.
 */
#include "TaskRun.h"

#include "BusHarness.h"
#include "Report.h"
#include "UsualThread.h"

#include <memory>
#include <mutex>

TaskRun TaskRun::run(BusHarness& harness, UsualThread& thread, int timeoutMs)
{
    // The signals come in the worker; the lock orders what they stored
    // before the test reads it.
    struct Shared
    {
        std::mutex mutex;
        TaskRun run;
    };
    // Both handlers own a share of this block, so it outlives the function if one is still running
    // in the worker after a timeout.
    auto shared = std::make_shared<Shared>();
    const QMetaObject::Connection report = QObject::connect(
        &thread, &UsualThread::s_report, &thread,
        [shared](Report* r) {
            std::lock_guard<std::mutex> lock(shared->mutex);
            ++shared->run.finalSignals;
            shared->run.reported = true;
            shared->run.reportBody = r->toByteArray();
        },
        Qt::DirectConnection);
    const QMetaObject::Connection error = QObject::connect(
        &thread, &UsualThread::s_error, &thread,
        [shared](const QString& text) {
            std::lock_guard<std::mutex> lock(shared->mutex);
            ++shared->run.finalSignals;
            shared->run.error = text;
        },
        Qt::DirectConnection);
    const bool ended = harness.run(&thread, timeoutMs);
    QObject::disconnect(report);
    QObject::disconnect(error);
    // Disconnecting does not wait for a handler already under way, so the copy still needs the
    // lock.
    std::lock_guard<std::mutex> lock(shared->mutex);
    TaskRun result = shared->run;
    result.ended = ended;
    return result;
}
