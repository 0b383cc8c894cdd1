/*
 * Encodes test-stand parameters into a task and runs a thread for it on a given CAN device,
 * returning the outcome.
 */
#include "StandScenario.h"

#include "BusHarness.h"
#include "StandThread.h"
#include "TaskFromFields.h"

namespace StandScenario {

StandTask task(int test, quint8 hardwareIdentifier, quint8 firstRelay, quint8 lastRelay, quint8 rows, quint16 time,
               quint16 cycles, bool am, quint32 identifier)
{
    // Fields are streamed in this order, which must match the order the task decodes.
    return taskFromFields<StandTask>(identifier, qint32(test), hardwareIdentifier, firstRelay, lastRelay, rows, time,
                                     cycles, am);
}

TaskRun run(QCanBusDevice& device, const StandTask& task)
{
    BusHarness harness(&device);
    StandThread thread(task, nullptr);
    return TaskRun::run(harness, thread);
}

} // namespace StandScenario
