#pragma once

#include "SimulatedInstrument.h"

#include <QMap>
#include <QPair>

// The simulated instrument with chosen commands lost on the way: a lost
// command is accepted by the device but never reaches its module, so one
// command of a module can go unanswered while the module answers the rest.
class LossyInstrument : public SimulatedInstrument
{
public:
    using SimulatedInstrument::SimulatedInstrument;

    // Set before the worker runs; the device is used from the main thread.
    // The first `kept` of these commands still arrive, every later one is
    // lost.
    void loseCommand(quint8 hub, quint8 hardwareIdentifier, quint8 command, int kept = 0);

    bool writeFrame(const QCanBusFrame& frame) override;

private:
    // The commands to lose, with how many of them are still to arrive.
    QMap<QPair<quint32, quint8>, int> m_lost;
};
