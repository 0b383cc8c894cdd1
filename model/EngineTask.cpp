/*
 * Encodes the operation as a 32-bit number before the voltage index; decoding takes them in the
 * same order.
 */
#include "EngineTask.h"

QByteArray EngineTask::toByteArray() const
{
    return writeBody([this](QDataStream& stream) { stream << qint32(m_ex) << m_voltageIndex; });
}

void EngineTask::fromByteArray(const QByteArray& body)
{
    readBody(body, [this](QDataStream& stream) {
        qint32 ex = 0;
        stream >> ex;
        m_ex = Ex(ex);
        stream >> m_voltageIndex;
    });
}
