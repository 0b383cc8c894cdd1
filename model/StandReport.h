/*
 * Carries the result of a test-stand check under code 14, the code StandTask also uses. As reset()
 * clears just the text and the records, a reused object needs setOk and setResistance again before
 * it is sent.
 */
#pragma once

#include <QString>

#include "Report.h"

// The verdict of a test-stand check.
class StandReport : public Report
{
public:
    int code() const override { return 14; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;
    // Keeps ok and resistance.
    void reset() override;

    void setOk(bool ok) { m_ok = ok; }
    void setText(const QString& text) { m_text = text; }
    void setResistance(float resistance) { m_resistance = resistance; }
    bool ok() const { return m_ok; }
    const QString& text() const { return m_text; }
    float resistance() const { return m_resistance; }

private:
    bool m_ok = false;
    QString m_text;
    float m_resistance = 0.0f;
};
