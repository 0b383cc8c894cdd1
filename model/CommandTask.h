#pragma once

#include "Task.h"

// One raw module command of the console.
class CommandTask : public Task
{
public:
    int code() const override { return 1; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;
    int timeout() const override { return m_finiteTimeout; }

    const QByteArray& command() const { return m_command; }
    // A body of its own, read field by field by the console.
    const QByteArray& parameters() const { return m_parameters; }
    quint16 pause() const { return m_pause; }

private:
    QByteArray m_command;
    QByteArray m_parameters;
    quint16 m_pause = 0;
};
