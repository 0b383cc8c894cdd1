#pragma once

#include <QMap>
#include <QPair>

#include "HubElectrode.h"
#include "Task.h"

// Self-potential measurement.
class SpTask : public Task
{
public:
    int code() const override { return 12; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;

    // Input-voltage channel to its M (first) and N (second).
    const QMap<quint8, QPair<HubElectrode, HubElectrode>>& channelsMnHubsElectrodes() const
    {
        return m_channelsMnHubsElectrodes;
    }

private:
    QMap<quint8, QPair<HubElectrode, HubElectrode>> m_channelsMnHubsElectrodes;
};
