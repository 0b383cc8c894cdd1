/*
 * Encodes and decodes nine fields that are told apart by position alone.
 */
#include "HiddenTask.h"

QByteArray HiddenTask::toByteArray() const
{
    return writeBody([this](QDataStream& stream) {
        stream << m_open << m_plus << m_aElectrode << m_bElectrode << m_pulseDuration << m_samples
               << m_outputVoltage << m_bridgeResistance << m_targetResistance;
    });
}

void HiddenTask::fromByteArray(const QByteArray& body)
{
    readBody(body, [this](QDataStream& stream) {
        // Must keep the order and types of the writer; a change on one side would shift the later
        // fields.
        stream >> m_open >> m_plus >> m_aElectrode >> m_bElectrode >> m_pulseDuration >> m_samples
            >> m_outputVoltage >> m_bridgeResistance >> m_targetResistance;
    });
}
