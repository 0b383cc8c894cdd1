/*
 * Carries a set of measurement settings from a message body to the code that reads its getters.
 * There are no setters, so the values come from fromByteArray, and this class itself does not
 * touch the Settings singleton.
 */
#pragma once

#include "Task.h"

// New measurement settings.
class SettingsTask : public Task
{
public:
    int code() const override { return 11; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;
    // Replaces the base value of 0 with 5000.
    int timeout() const override { return m_finiteTimeout; }

    float coefficientOfVariation() const { return m_coefficientOfVariation; }
    float maximumOutputPower() const { return m_maximumOutputPower; }
    quint8 maximumStackings() const { return m_maximumStackings; }
    quint8 minimumStackings() const { return m_minimumStackings; }
    float outputVoltage() const { return m_outputVoltage; }
    quint16 pauseDelay() const { return m_pauseDelay; }
    quint16 pauseSamples() const { return m_pauseSamples; }
    quint16 pulseDelay() const { return m_pulseDelay; }
    quint16 pulseSamples() const { return m_pulseSamples; }
    quint16 selfPotentialSamples() const { return m_selfPotentialSamples; }
    bool sixtySamplesPerSecond() const { return m_sixtySamplesPerSecond; }
    bool tanrow() const { return m_tanrow; }

private:
    // The zeros here only stand until a body is read. They are not the working defaults:
    // maximumStackings, for example, starts at 0 here but at 5 in Settings.
    float m_coefficientOfVariation = 0.0f;
    float m_maximumOutputPower = 0.0f;
    quint8 m_maximumStackings = 0;
    quint8 m_minimumStackings = 0;
    float m_outputVoltage = 0.0f;
    quint16 m_pauseDelay = 0;
    quint16 m_pauseSamples = 0;
    quint16 m_pulseDelay = 0;
    quint16 m_pulseSamples = 0;
    quint16 m_selfPotentialSamples = 0;
    bool m_sixtySamplesPerSecond = false;
    bool m_tanrow = false;
};
