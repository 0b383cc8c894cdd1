/*
 * Streams the resistance as the one field behind the records and returns it to 0 on reset.
 */
#include "ResistanceReport.h"

QByteArray ResistanceReport::toByteArray() const
{
    return writeReportBody([this](QDataStream& stream) { stream << m_resistance; });
}

void ResistanceReport::fromByteArray(const QByteArray& body)
{
    readReportBody(body, [this](QDataStream& stream) { stream >> m_resistance; });
}

void ResistanceReport::reset()
{
    clearRecords();
    m_resistance = 0.0f;
}
