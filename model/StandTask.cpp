/*
 * Moves a test-stand request through a message body in a fixed field order.
 */
#include "StandTask.h"

QByteArray StandTask::toByteArray() const
{
    return writeBody([this](QDataStream& stream) {
        stream << qint32(m_test) << m_hardwareIdentifier << m_firstRelay << m_lastRelay << m_rows << m_time
               << m_cycles << m_am;
    });
}

void StandTask::fromByteArray(const QByteArray& body)
{
    readBody(body, [this](QDataStream& stream) {
        // The test number is read as a plain qint32 and then cast, matching the cast in
        // toByteArray.
        qint32 test = 0;
        stream >> test;
        m_test = Test(test);
        stream >> m_hardwareIdentifier >> m_firstRelay >> m_lastRelay >> m_rows >> m_time >> m_cycles >> m_am;
    });
}
