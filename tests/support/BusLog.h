#pragma once

// Readings of a simulated instrument's frame log for tests.

#include <QCanBusFrame>
#include <QList>
#include <QStringList>

namespace BusLog {

// The switching in the frames: "cfg hub.block row.relay", "off hub.block
// row", "swap receiver flag", and "apply hub" once per hub whose blocks were
// applied.
QStringList switching(const QList<QCanBusFrame>& frames);

} // namespace BusLog
