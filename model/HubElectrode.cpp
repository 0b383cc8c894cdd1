/*
 * Compares, formats and streams a hub and electrode pair; the hub counts from 0 in the stream and
 * from 1 in text.
 */
#include "HubElectrode.h"

HubElectrode::HubElectrode(quint8 hub, quint8 electrode)
    : m_hub(hub)
    , m_electrode(electrode)
{
}

bool HubElectrode::operator==(const HubElectrode& other) const
{
    return m_hub == other.m_hub && m_electrode == other.m_electrode;
}

bool HubElectrode::operator!=(const HubElectrode& other) const
{
    return !(*this == other);
}

QString HubElectrode::toString(bool withHub) const
{
    // Hub 0 with electrode 12 gives "1:12". The sum is an int, so hub 255 prints as 256 instead of
    // wrapping.
    if (withHub)
        return QStringLiteral("%1:%2").arg(int(m_hub) + 1).arg(m_electrode);
    return QString::number(m_electrode);
}

QDataStream& operator<<(QDataStream& stream, const HubElectrode& value)
{
    stream << value.hub() << value.electrode();
    return stream;
}

QDataStream& operator>>(QDataStream& stream, HubElectrode& value)
{
    // Read through locals because the fields are private.
    quint8 hub = 0;
    quint8 electrode = 0;
    stream >> hub >> electrode;
    value.setHub(hub);
    value.setElectrode(electrode);
    return stream;
}
