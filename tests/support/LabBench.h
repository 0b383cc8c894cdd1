#pragma once

// Runs laboratory tasks against a CAN device and reads back what they wrote.

#include "LabScenario.h"
#include "TaskRun.h"

#include <QCanBusFrame>
#include <QList>
#include <QSet>
#include <QStringList>

class QCanBusDevice;
class SimulatedInstrument;

namespace LabBench {

// The task of these fields run to its end on a fresh thread.
TaskRun run(QCanBusDevice& device, const LabScenario::Fields& fields);

// The receivers that an RSet switched on (or off).
QSet<quint32> switchedReceivers(const QList<QCanBusFrame>& frames, bool on);
// The command codes written to one frame identifier that are not a ping.
QList<quint8> commandsBesidesPing(const QList<QCanBusFrame>& frames, quint32 frameId);

// The switch commands of each switching, in the order written, up to the
// SApply that ends it: "<frame identifier> <row> <relay>" for SCfg and
// "<frame identifier> off <row>" for SOff.
QList<QStringList> switchings(const QList<QCanBusFrame>& frames);

} // namespace LabBench
