/*
 * Adds no fields of its own; the empty lambdas leave the body entirely to the Report helpers.
 */
#include "CancelReport.h"

QByteArray CancelReport::toByteArray() const
{
    return writeReportBody([](QDataStream&) {});
}

void CancelReport::fromByteArray(const QByteArray& body)
{
    readReportBody(body, [](QDataStream&) {});
}

void CancelReport::reset()
{
    clearRecords();
}
