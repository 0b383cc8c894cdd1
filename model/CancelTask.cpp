/*
 * Passes empty lambdas to the Task helpers, so no field is added.
 */
#include "CancelTask.h"

QByteArray CancelTask::toByteArray() const
{
    return writeBody([](QDataStream&) {});
}

void CancelTask::fromByteArray(const QByteArray& body)
{
    readBody(body, [](QDataStream&) {});
}
