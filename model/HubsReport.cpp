/*
 * Adds no field behind the records, hence the empty lambdas given to both helpers.
 */
#include "HubsReport.h"

QByteArray HubsReport::toByteArray() const
{
    return writeReportBody([](QDataStream&) {});
}

void HubsReport::fromByteArray(const QByteArray& body)
{
    readReportBody(body, [](QDataStream&) {});
}

void HubsReport::reset()
{
    clearRecords();
}
