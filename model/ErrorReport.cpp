/*
 * Serialises the error text behind the records that the shared Report helpers handle first, and
 * decodes both in that same order.
 */
#include "ErrorReport.h"

QByteArray ErrorReport::toByteArray() const
{
    return writeReportBody([this](QDataStream& stream) { stream << m_errorString; });
}

void ErrorReport::fromByteArray(const QByteArray& body)
{
    readReportBody(body, [this](QDataStream& stream) { ContainerReader::readItem(stream, m_errorString); });
}

void ErrorReport::reset()
{
    clearRecords();
    m_errorString = QString();
}
