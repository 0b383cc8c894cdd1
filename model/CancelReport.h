/*
 * Declares the report that shares code 0 with CancelTask and stores no field of its own.
 */
#pragma once

#include "Report.h"

// Carries the records only.
class CancelReport : public Report
{
public:
    int code() const override { return 0; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;
    void reset() override;
};
