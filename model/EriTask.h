#pragma once

#include <QMap>
#include <QPair>

#include "HubElectrode.h"
#include "Task.h"

// Resistivity measurement.
class EriTask : public Task
{
public:
    int code() const override { return 3; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;

    // A (first) and B (second).
    const QPair<HubElectrode, HubElectrode>& abHubsElectrodes() const { return m_abHubsElectrodes; }
    // Input-voltage channel to its M (first) and N (second).
    const QMap<quint8, QPair<HubElectrode, HubElectrode>>& channelsMnHubsElectrodes() const
    {
        return m_channelsMnHubsElectrodes;
    }
    bool passAbElectrodes() const { return m_passAbElectrodes; }

private:
    QPair<HubElectrode, HubElectrode> m_abHubsElectrodes;
    QMap<quint8, QPair<HubElectrode, HubElectrode>> m_channelsMnHubsElectrodes;
    bool m_passAbElectrodes = false;
};
