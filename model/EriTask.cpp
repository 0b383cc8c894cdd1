/*
 * Encodes the A and B pair, the channel map and the flag in that order; a channel count too large
 * for the body empties the map and leaves the flag false.
 */
#include "EriTask.h"

#include "ContainerReader.h"

QByteArray EriTask::toByteArray() const
{
    return writeBody([this](QDataStream& stream) {
        stream << m_abHubsElectrodes << m_channelsMnHubsElectrodes << m_passAbElectrodes;
    });
}

void EriTask::fromByteArray(const QByteArray& body)
{
    readBody(body, [this](QDataStream& stream) {
        stream >> m_abHubsElectrodes;
        // Channel byte, M and N.
        ContainerReader::readMap(stream, m_channelsMnHubsElectrodes, 5);
        stream >> m_passAbElectrodes;
    });
}
