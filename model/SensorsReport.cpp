#include "SensorsReport.h"

QByteArray SensorsReport::toByteArray() const
{
    return writeReportBody([this](QDataStream& stream) { stream << m_hubsSensorsData; });
}

void SensorsReport::fromByteArray(const QByteArray& body)
{
    readReportBody(body, [this](QDataStream& stream) {
        // Hub byte, then the readings: key count, two doubles, two flags.
        ContainerReader::readMap(stream, m_hubsSensorsData, 1 + 4 + 8 + 8 + 1 + 1);
    });
}

void SensorsReport::reset()
{
    clearRecords();
    m_hubsSensorsData.clear();
}
