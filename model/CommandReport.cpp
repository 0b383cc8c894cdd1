/*
 * Carries one result text; readItem checks its length prefix against the bytes left, and reset
 * makes it null again.
 */
#include "CommandReport.h"

QByteArray CommandReport::toByteArray() const
{
    return writeReportBody([this](QDataStream& stream) { stream << m_result; });
}

void CommandReport::fromByteArray(const QByteArray& body)
{
    readReportBody(body, [this](QDataStream& stream) { ContainerReader::readItem(stream, m_result); });
}

void CommandReport::reset()
{
    clearRecords();
    m_result = QString();
}
