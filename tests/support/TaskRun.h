#pragma once

#include <QByteArray>
#include <QString>

class BusHarness;
class UsualThread;

// One task thread run to its end through a BusHarness, with what its single
// final signal carried. The report is taken as its encoded body in the
// worker, at the moment of the signal, so the test reads a copy that the
// worker no longer touches.
struct TaskRun
{
    bool ended = false;
    int finalSignals = 0;
    bool reported = false;
    QByteArray reportBody;
    QString error;

    static TaskRun run(BusHarness& harness, UsualThread& thread, int timeoutMs = 60000);

    // Decodes the report into a report object of the task's code.
    template <typename ReportType>
    ReportType report() const
    {
        ReportType decoded;
        decoded.fromByteArray(reportBody);
        return decoded;
    }
};
