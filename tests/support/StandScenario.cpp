#include "StandScenario.h"

#include "BusHarness.h"
#include "Customize.h"
#include "StandThread.h"

#include <QDataStream>

namespace StandScenario {

StandTask task(int test, quint8 hardwareIdentifier, quint8 firstRelay, quint8 lastRelay, quint8 rows, quint16 time,
               quint16 cycles, bool am, quint32 identifier)
{
    // The task has no setters: it is read from the client's body.
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    Customize::customizeDataStream(&stream);
    stream << identifier << qint32(test) << hardwareIdentifier << firstRelay << lastRelay << rows << time << cycles
           << am;
    StandTask result;
    result.fromByteArray(body);
    return result;
}

TaskRun run(QCanBusDevice& device, const StandTask& task)
{
    BusHarness harness(&device);
    StandThread thread(task, nullptr);
    return TaskRun::run(harness, thread);
}

} // namespace StandScenario
