/*
 * Bundles a pass flag, the measured samples and a text, each set separately before encoding or all
 * filled by one decode.
 */
#pragma once

#include <QString>
#include <QVector>

#include "Report.h"

// The verdict of a laboratory test.
class LabReport : public Report
{
public:
    int code() const override { return 8; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;
    // Keeps ok.
    void reset() override;

    void setOk(bool ok) { m_ok = ok; }
    void setSamples(const QVector<float>& samples) { m_samples = samples; }
    void setText(const QString& text) { m_text = text; }
    bool ok() const { return m_ok; }
    const QVector<float>& samples() const { return m_samples; }
    const QString& text() const { return m_text; }

private:
    // Since reset() leaves it alone, a reused report keeps the last verdict until setOk() or a
    // decode.
    bool m_ok = false;
    QVector<float> m_samples;
    QString m_text;
};
