#pragma once

#include "UsualThread.h"

#include <functional>
#include <mutex>

// A task thread whose run is one test body. Read outcome() first after the
// run: its lock orders everything the body wrote before the test reads it.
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

protected:
    void run() override;

private:
    Body m_body;
    mutable std::mutex m_outcomeMutex;
    bool m_outcome = false;
};
