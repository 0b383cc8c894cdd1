#pragma once

#include <QMap>

#include "Task.h"

// Initialisation: language, receiver factors, supply checks.
class InitializeTask : public Task
{
public:
    int code() const override { return 7; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;
    int timeout() const override { return m_finiteTimeout; }

    quint8 locale() const { return m_locale; }
    bool resetAssignedFactors() const { return m_resetAssignedFactors; }
    // Receiver hardware identifier to the factor to store and use.
    const QMap<quint8, float>& hardwareIdentifiersAssignedFactors() const
    {
        return m_hardwareIdentifiersAssignedFactors;
    }

private:
    quint8 m_locale = 0;
    bool m_resetAssignedFactors = false;
    QMap<quint8, float> m_hardwareIdentifiersAssignedFactors;
};
