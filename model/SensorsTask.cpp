/*
 * Writes and reads a body that has no fields after the identifier.
 */
#include "SensorsTask.h"

QByteArray SensorsTask::toByteArray() const
{
    return writeBody([](QDataStream&) {});
}

void SensorsTask::fromByteArray(const QByteArray& body)
{
    readBody(body, [](QDataStream&) {});
}
