#pragma once

#include "Task.h"

// Reads the supply sensors. Body: the identifier only.
class SensorsTask : public Task
{
public:
    int code() const override { return 10; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;
    int timeout() const override { return m_finiteTimeout; }
};
