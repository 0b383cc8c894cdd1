#pragma once

#include "HubElectrode.h"
#include "Task.h"

// Grounding resistance of one electrode.
class ResistanceTask : public Task
{
public:
    int code() const override { return 9; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;
    int timeout() const override { return m_finiteTimeout; }

    const HubElectrode& hubElectrode() const { return m_hubElectrode; }

private:
    // No valid electrode until a body is decoded.
    HubElectrode m_hubElectrode{255, 255};
};
