/*
 * Holds the current measurement settings for the whole process, reached through instance(). Each
 * getter and setter locks its own field alone, so a group of reads is not a snapshot: another
 * thread may change a field between two of them. EriThread copies the values it needs into locals
 * before it starts its cycles.
 */
#pragma once

#include "Guarded.h"

#include <QtGlobal>

// The measurement settings, in memory only; every start begins from the
// defaults. An abandoned task thread may still read or write them beside a
// newer one, so every field sits behind a leaf lock of its own.
class Settings
{
public:
    static Settings* instance();

    float coefficientOfVariation() const { return m_coefficientOfVariation.get(); }
    float maximumOutputPower() const { return m_maximumOutputPower.get(); }
    // EriThread adds 2 to both stacking counts to get cycles, as a stacked value takes three
    // pulses. The defaults 3 and 5 give 5 to 7 cycles. Its task check refuses a maximum above 253.
    quint8 maximumStackings() const { return m_maximumStackings.get(); }
    quint8 minimumStackings() const { return m_minimumStackings.get(); }
    float outputVoltage() const { return m_outputVoltage.get(); }
    quint16 pauseDelay() const { return m_pauseDelay.get(); }
    // Zero is a valid choice for EriThread: it then takes no samples in the pause and only waits
    // pauseDelay.
    quint16 pauseSamples() const { return m_pauseSamples.get(); }
    quint16 pulseDelay() const { return m_pulseDelay.get(); }
    quint16 pulseSamples() const { return m_pulseSamples.get(); }
    quint16 selfPotentialSamples() const { return m_selfPotentialSamples.get(); }
    bool sixtySamplesPerSecond() const { return m_sixtySamplesPerSecond.get(); }
    bool tanrow() const { return m_tanrow.get(); }

    void setCoefficientOfVariation(float value) { m_coefficientOfVariation.set(value); }
    void setMaximumOutputPower(float value) { m_maximumOutputPower.set(value); }
    void setMaximumStackings(quint8 value) { m_maximumStackings.set(value); }
    void setMinimumStackings(quint8 value) { m_minimumStackings.set(value); }
    void setOutputVoltage(float value) { m_outputVoltage.set(value); }
    void setPauseDelay(quint16 value) { m_pauseDelay.set(value); }
    void setPauseSamples(quint16 value) { m_pauseSamples.set(value); }
    void setPulseDelay(quint16 value) { m_pulseDelay.set(value); }
    void setPulseSamples(quint16 value) { m_pulseSamples.set(value); }
    void setSelfPotentialSamples(quint16 value) { m_selfPotentialSamples.set(value); }
    void setSixtySamplesPerSecond(bool value) { m_sixtySamplesPerSecond.set(value); }
    void setTanrow(bool value) { m_tanrow.set(value); }

private:
    Settings() = default;

    // A fraction, not a percentage, if compared as EriThread does: cycles may stop early once the
    // largest variation among the receivers is at or below it.
    Guarded<float> m_coefficientOfVariation{0.1f};
    Guarded<float> m_maximumOutputPower{2.0e8f};
    Guarded<quint8> m_maximumStackings{5};
    Guarded<quint8> m_minimumStackings{3};
    Guarded<float> m_outputVoltage{100.0f};
    Guarded<quint16> m_pauseDelay{20};
    Guarded<quint16> m_pauseSamples{1};
    Guarded<quint16> m_pulseDelay{40};
    Guarded<quint16> m_pulseSamples{8};
    Guarded<quint16> m_selfPotentialSamples{5};
    Guarded<bool> m_sixtySamplesPerSecond{false};
    Guarded<bool> m_tanrow{false};
};
