/*
 * Encodes command, parameters and pause in that order; a damaged byte array on reading leaves the
 * fields after it empty and the pause at zero.
 */
#include "CommandTask.h"

#include "ContainerReader.h"

QByteArray CommandTask::toByteArray() const
{
    return writeBody([this](QDataStream& stream) { stream << m_command << m_parameters << m_pause; });
}

void CommandTask::fromByteArray(const QByteArray& body)
{
    readBody(body, [this](QDataStream& stream) {
        ContainerReader::readItem(stream, m_command);
        ContainerReader::readItem(stream, m_parameters);
        stream >> m_pause;
    });
}
