/*
 * Moves the settings between the members and a message body. The fields carry no names or tags in
 * the stream, so their order is the format: both lambdas must list the same members in the same
 * order, and a new field has to go into both at the same place.
 */
#include "SettingsTask.h"

QByteArray SettingsTask::toByteArray() const
{
    return writeBody([this](QDataStream& stream) {
        stream << m_coefficientOfVariation << m_maximumOutputPower << m_maximumStackings << m_minimumStackings
               << m_outputVoltage << m_pauseDelay << m_pauseSamples << m_pulseDelay << m_pulseSamples
               << m_selfPotentialSamples << m_sixtySamplesPerSecond << m_tanrow;
    });
}

void SettingsTask::fromByteArray(const QByteArray& body)
{
    readBody(body, [this](QDataStream& stream) {
        stream >> m_coefficientOfVariation >> m_maximumOutputPower >> m_maximumStackings >> m_minimumStackings
            >> m_outputVoltage >> m_pauseDelay >> m_pauseSamples >> m_pulseDelay >> m_pulseSamples
            >> m_selfPotentialSamples >> m_sixtySamplesPerSecond >> m_tanrow;
    });
}
