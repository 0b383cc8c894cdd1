/*
 * Wraps one float under code 9, which ResistanceTask also returns; it is 0 until set or decoded.
 */
#pragma once

#include "Report.h"

// Carries the grounding resistance, ohm.
class ResistanceReport : public Report
{
public:
    int code() const override { return 9; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;
    void reset() override;

    void setResistance(float resistance) { m_resistance = resistance; }
    float resistance() const { return m_resistance; }

private:
    float m_resistance = 0.0f;
};
