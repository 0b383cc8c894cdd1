/*
 * Streams the locale byte, the reset flag and the factor map, in that order both ways.
 */
#include "InitializeTask.h"

#include "ContainerReader.h"

QByteArray InitializeTask::toByteArray() const
{
    return writeBody([this](QDataStream& stream) {
        stream << m_locale << m_resetAssignedFactors << m_hardwareIdentifiersAssignedFactors;
    });
}

void InitializeTask::fromByteArray(const QByteArray& body)
{
    // A map entry takes 1 + 8 = 9 bytes, although the map holds float values.
    readBody(body, [this](QDataStream& stream) {
        stream >> m_locale >> m_resetAssignedFactors;
        // Identifier byte and the factor as a double.
        ContainerReader::readMap(stream, m_hardwareIdentifiersAssignedFactors, 9);
    });
}
