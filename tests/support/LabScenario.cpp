/*
 * Encodes the fields of a task into a byte body and decodes that body into a LabTask, so tests go
 * through the task's own parser.
 */
#include "LabScenario.h"

#include "Customize.h"

#include <QDataStream>

namespace LabScenario {

QByteArray body(const Fields& fields, quint32 identifier)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    Customize::customizeDataStream(&stream);
    // The body holds no field names, so the order and the width of each value are the format.
    stream << identifier << fields.test << fields.rowsRelays << fields.rows << fields.hub
           << fields.hardwareIdentifier << fields.firstRelay << fields.lastRelay << fields.cycles << fields.pulse
           << fields.pause << fields.samples << fields.voltageIndex << fields.convert << fields.positive
           << fields.plus;
    return bytes;
}

LabTask task(const Fields& fields, quint32 identifier)
{
    LabTask task;
    task.fromByteArray(body(fields, identifier));
    return task;
}

} // namespace LabScenario
