#pragma once

#include <QByteArray>
#include <QDataStream>

#include "Customize.h"

// A task decoded from a body that holds the given fields in the client
// protocol's encoding, identifier first: the only way a client fills one.
template <typename TaskType, typename... Fields>
TaskType taskFromFields(const Fields&... fields)
{
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    Customize::customizeDataStream(&stream);
    (stream << ... << fields);
    TaskType task;
    task.fromByteArray(body);
    return task;
}
