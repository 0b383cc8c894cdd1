/*
 * Relies on the stream operators of HubElectrode, which handle the hub before the electrode.
 */
#include "ResistanceTask.h"

QByteArray ResistanceTask::toByteArray() const
{
    return writeBody([this](QDataStream& stream) { stream << m_hubElectrode; });
}

void ResistanceTask::fromByteArray(const QByteArray& body)
{
    readBody(body, [this](QDataStream& stream) { stream >> m_hubElectrode; });
}
