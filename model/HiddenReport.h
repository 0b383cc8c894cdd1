/*
 * Wraps a single float as a report of code 13; it is 0 until set or decoded, and again after
 * reset().
 */
#pragma once

#include "Report.h"

// Carries the two-electrode resistance, ohm.
class HiddenReport : public Report
{
public:
    int code() const override { return 13; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;
    void reset() override;

    void setResistance(float resistance) { m_resistance = resistance; }
    float resistance() const { return m_resistance; }

private:
    float m_resistance = 0.0f;
};
