#pragma once

#include "SensorsReport.h"
#include "UsualThread.h"

#include <functional>
#include <mutex>

// A task thread whose run is one test body. Read outcome() first after the
// run: its lock orders everything the body wrote before the test reads it.
// Made by the dispatcher's task-thread factory, the body ends its run with
// finish(), as a task thread ends with its report or its error.
class ProbeThread : public UsualThread
{
    Q_OBJECT

public:
    using Body = std::function<bool(ProbeThread&)>;

    explicit ProbeThread(Body body = Body(), QObject* parent = nullptr);

    bool validateTask() override { return true; }
    bool outcome() const;
    const QString& error() const { return m_error; }
    void setError(const QString& error) { m_error = error; }

    // The report finish() sends carries this task identifier; any report
    // would do, it is a SensorsReport.
    void setReportIdentifier(quint32 identifier);
    // s_error with error() when it is set, else s_report.
    void finish();

protected:
    void run() override;

private:
    Body m_body;
    SensorsReport m_report;
    mutable std::mutex m_outcomeMutex;
    bool m_outcome = false;
};
