#pragma once

#include <QDataStream>
#include <QString>

// One electrode: the relay number on a cable hub.
class HubElectrode
{
public:
    HubElectrode(quint8 hub = 0, quint8 electrode = 0);

    quint8 hub() const { return m_hub; }
    quint8 electrode() const { return m_electrode; }
    void setHub(quint8 hub) { m_hub = hub; }
    void setElectrode(quint8 electrode) { m_electrode = electrode; }

    bool operator==(const HubElectrode& other) const;
    bool operator!=(const HubElectrode& other) const;

    // "hub+1:electrode" with the flag, else "electrode".
    QString toString(bool withHub) const;

private:
    quint8 m_hub;
    quint8 m_electrode;
};

QDataStream& operator<<(QDataStream& stream, const HubElectrode& value);
QDataStream& operator>>(QDataStream& stream, HubElectrode& value);
