/*
 * Streams the flag first and the hub byte second, in both directions.
 */
#include "FindTask.h"

QByteArray FindTask::toByteArray() const
{
    return writeBody([this](QDataStream& stream) { stream << m_plus << m_hub; });
}

void FindTask::fromByteArray(const QByteArray& body)
{
    readBody(body, [this](QDataStream& stream) { stream >> m_plus >> m_hub; });
}
