#pragma once

// Builds test-stand tasks and runs the test-stand thread against a CAN
// device through BusHarness.

#include "StandTask.h"
#include "TaskRun.h"

class QCanBusDevice;

namespace StandScenario {

StandTask task(int test, quint8 hardwareIdentifier, quint8 firstRelay, quint8 lastRelay, quint8 rows, quint16 time,
               quint16 cycles = 1, bool am = false, quint32 identifier = 14);

TaskRun run(QCanBusDevice& device, const StandTask& task);

} // namespace StandScenario
