/*
 * Streams the hub count as a single byte, alike in both directions.
 */
#include "HubsTask.h"

QByteArray HubsTask::toByteArray() const
{
    return writeBody([this](QDataStream& stream) { stream << m_hubs; });
}

void HubsTask::fromByteArray(const QByteArray& body)
{
    readBody(body, [this](QDataStream& stream) { stream >> m_hubs; });
}
