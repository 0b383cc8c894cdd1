#pragma once

#include <QString>

#include "Report.h"

// Carries the error text: title, line feed, diagnostic.
class ErrorReport : public Report
{
public:
    int code() const override { return 4; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;
    void reset() override;

    void setErrorString(const QString& errorString) { m_errorString = errorString; }
    // Null until set, and again after reset().
    const QString& errorString() const { return m_errorString; }

private:
    QString m_errorString;
};
