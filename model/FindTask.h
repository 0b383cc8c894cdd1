/*
 * Holds a search request whose fields have no setters, so they keep their defaults until
 * fromByteArray() fills them.
 */
#pragma once

#include "Task.h"

// Search for the modules of one hub.
class FindTask : public Task
{
public:
    int code() const override { return 5; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;
    int timeout() const override { return m_finiteTimeout; }

    bool plus() const { return m_plus; }
    quint8 hub() const { return m_hub; }

private:
    bool m_plus = false;
    quint8 m_hub = 0;
};
