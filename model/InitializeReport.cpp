/*
 * Streams the summary text behind the records and drops both on reset.
 */
#include "InitializeReport.h"

QByteArray InitializeReport::toByteArray() const
{
    return writeReportBody([this](QDataStream& stream) { stream << m_result; });
}

void InitializeReport::fromByteArray(const QByteArray& body)
{
    readReportBody(body, [this](QDataStream& stream) { ContainerReader::readItem(stream, m_result); });
}

void InitializeReport::reset()
{
    clearRecords();
    // Null again, as in a newly built report.
    m_result = QString();
}
