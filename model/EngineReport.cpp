/*
 * Adds no fields of its own; reset therefore has nothing but the records to clear.
 */
#include "EngineReport.h"

QByteArray EngineReport::toByteArray() const
{
    return writeReportBody([](QDataStream&) {});
}

void EngineReport::fromByteArray(const QByteArray& body)
{
    readReportBody(body, [](QDataStream&) {});
}

void EngineReport::reset()
{
    clearRecords();
}
