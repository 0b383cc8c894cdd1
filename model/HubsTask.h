/*
 * Holds the requested hub count, which stays 0 until a body is decoded, as there is no setter.
 */
#pragma once

#include "Task.h"

// Sets the hub count.
class HubsTask : public Task
{
public:
    int code() const override { return 6; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;
    int timeout() const override { return m_finiteTimeout; }

    quint8 hubs() const { return m_hubs; }

private:
    quint8 m_hubs = 0;
};
