/*
 * Holds the parameters of one two-electrode measurement, which start at zero or false and are
 * filled by decoding a body.
 */
#pragma once

#include "Task.h"

// The two-electrode resistance mode.
class HiddenTask : public Task
{
public:
    // Matches the code of HiddenReport. Unlike FindTask, this class does not override timeout(),
    // so the inherited one applies.
    int code() const override { return 13; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;

    bool open() const { return m_open; }
    bool plus() const { return m_plus; }
    quint8 aElectrode() const { return m_aElectrode; }
    quint8 bElectrode() const { return m_bElectrode; }
    quint16 pulseDuration() const { return m_pulseDuration; }
    quint16 samples() const { return m_samples; }
    float outputVoltage() const { return m_outputVoltage; }
    float bridgeResistance() const { return m_bridgeResistance; }
    float targetResistance() const { return m_targetResistance; }

private:
    // The member types set the encoded widths, so changing one changes the body layout.
    bool m_open = false;
    bool m_plus = false;
    quint8 m_aElectrode = 0;
    quint8 m_bElectrode = 0;
    quint16 m_pulseDuration = 0;
    quint16 m_samples = 0;
    float m_outputVoltage = 0.0f;
    float m_bridgeResistance = 0.0f;
    float m_targetResistance = 0.0f;
};
