/*
 * Runs a supplied function as a thread's work and keeps its result behind a mutex, which makes the
 * result readable from another thread.
 */
#include "ProbeThread.h"

ProbeThread::ProbeThread(Body body, QObject* parent)
    : UsualThread(parent), m_body(std::move(body))
{
}

bool ProbeThread::outcome() const
{
    std::lock_guard<std::mutex> lock(m_outcomeMutex);
    return m_outcome;
}

void ProbeThread::setReportIdentifier(quint32 identifier)
{
    m_report.setIdentifier(identifier);
}

void ProbeThread::finish()
{
    if (m_error.isEmpty())
        emit s_report(&m_report);
    else
        emit s_error(m_error);
}

void ProbeThread::run()
{
    // An empty body counts as a failed run.
    const bool result = m_body ? m_body(*this) : false;
    std::lock_guard<std::mutex> lock(m_outcomeMutex);
    m_outcome = result;
}
