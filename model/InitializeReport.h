#pragma once

#include <QString>

#include "Report.h"

// Carries the initialisation summary.
class InitializeReport : public Report
{
public:
    int code() const override { return 7; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;
    void reset() override;

    void setResult(const QString& result) { m_result = result; }
    // Null until set, and again after reset().
    const QString& result() const { return m_result; }

private:
    QString m_result;
};
