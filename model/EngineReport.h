/*
 * Declares the report that shares code 2 with EngineTask and stores no field of its own.
 */
#pragma once

#include "Report.h"

// Carries the records only.
class EngineReport : public Report
{
public:
    int code() const override { return 2; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;
    void reset() override;
};
