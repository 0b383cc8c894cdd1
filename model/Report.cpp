/*
 * Replaces the whole record list; earlier lines are not kept.
 */
#include "Report.h"

void Report::setRecords(const QStringList& records)
{
    m_records = records;
}
