#pragma once

#include "TaskReport.h"

// A client request.
class Task : public TaskReport
{
public:
    // Travels with the task; nothing in the server acts on it.
    virtual int timeout() const;

    static constexpr int m_finiteTimeout = 5000;

protected:
    Task() = default;
    Task(const Task&) = default;
    Task& operator=(const Task&) = default;
};
