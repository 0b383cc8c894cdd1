/*
 * Passes the map of channels to electrode pairs through the body, directly after the identifier.
 */
#include "SpTask.h"

#include "ContainerReader.h"

QByteArray SpTask::toByteArray() const
{
    return writeBody([this](QDataStream& stream) { stream << m_channelsMnHubsElectrodes; });
}

void SpTask::fromByteArray(const QByteArray& body)
{
    readBody(body, [this](QDataStream& stream) {
        // Channel byte, M and N.
        ContainerReader::readMap(stream, m_channelsMnHubsElectrodes, 5);
    });
}
