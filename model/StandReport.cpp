/*
 * Writes and reads the verdict, its text and the resistance in one fixed order; the text goes
 * through ContainerReader on the way in.
 */
#include "StandReport.h"

QByteArray StandReport::toByteArray() const
{
    return writeReportBody([this](QDataStream& stream) { stream << m_ok << m_text << m_resistance; });
}

void StandReport::fromByteArray(const QByteArray& body)
{
    readReportBody(body, [this](QDataStream& stream) {
        stream >> m_ok;
        ContainerReader::readItem(stream, m_text);
        stream >> m_resistance;
    });
}

void StandReport::reset()
{
    clearRecords();
    m_text = QString();
}
