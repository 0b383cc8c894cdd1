/*
 * Encodes and decodes the test number, two lists and the scalar parameters by position, so both
 * methods must list them in the same order.
 */
#include "LabTask.h"

#include "ContainerReader.h"

QByteArray LabTask::toByteArray() const
{
    return writeBody([this](QDataStream& stream) {
        stream << qint32(m_test) << m_rowsRelays << m_rows << m_hub << m_hardwareIdentifier << m_firstRelay
               << m_lastRelay << m_cycles << m_pulse << m_pause << m_samples << m_voltageIndex << m_convert
               << m_positive << m_plus;
    });
}

void LabTask::fromByteArray(const QByteArray& body)
{
    readBody(body, [this](QDataStream& stream) {
        // The number is read as a plain qint32 and then cast, so a value such as 99 is stored
        // unchecked.
        qint32 test = 0;
        stream >> test;
        m_test = Test(test);
        // A pair is two one-byte numbers.
        ContainerReader::readSequence(stream, m_rowsRelays, 2);
        ContainerReader::readSequence(stream, m_rows, 1);
        stream >> m_hub >> m_hardwareIdentifier >> m_firstRelay >> m_lastRelay >> m_cycles >> m_pulse >> m_pause
            >> m_samples >> m_voltageIndex >> m_convert >> m_positive >> m_plus;
    });
}
