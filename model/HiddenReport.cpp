/*
 * Streams one float behind the records; reset() empties the records and puts the resistance back
 * to 0.
 */
#include "HiddenReport.h"

QByteArray HiddenReport::toByteArray() const
{
    return writeReportBody([this](QDataStream& stream) { stream << m_resistance; });
}

void HiddenReport::fromByteArray(const QByteArray& body)
{
    readReportBody(body, [this](QDataStream& stream) { stream >> m_resistance; });
}

void HiddenReport::reset()
{
    clearRecords();
    m_resistance = 0.0f;
}
