#pragma once

#include "Task.h"

// Cancels the running task. Body: the identifier only.
class CancelTask : public Task
{
public:
    int code() const override { return 0; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;
    int timeout() const override { return m_finiteTimeout; }
};
