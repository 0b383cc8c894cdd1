/*
 * Streams the module map behind the records and empties both on reset.
 */
#include "FindReport.h"

QByteArray FindReport::toByteArray() const
{
    return writeReportBody([this](QDataStream& stream) { stream << m_devicesNamesStatesFirmwares; });
}

void FindReport::fromByteArray(const QByteArray& body)
{
    // An entry takes at least 4 + 1 + 2 = 7 bytes, reached with an empty name.
    readReportBody(body, [this](QDataStream& stream) {
        // Name count, answered byte, firmware word.
        ContainerReader::readMap(stream, m_devicesNamesStatesFirmwares, 7);
    });
}

void FindReport::reset()
{
    clearRecords();
    m_devicesNamesStatesFirmwares.clear();
}
