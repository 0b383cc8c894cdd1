/*
 * Answers with a body that adds no fields of its own to the report.
 */
#include "SettingsReport.h"

QByteArray SettingsReport::toByteArray() const
{
    return writeReportBody([](QDataStream&) {});
}

void SettingsReport::fromByteArray(const QByteArray& body)
{
    readReportBody(body, [](QDataStream&) {});
}

void SettingsReport::reset()
{
    clearRecords();
}
