#pragma once

#include "SimulatedInstrument.h"

#include <QPair>
#include <QSet>

// The simulated instrument with chosen commands lost on the way: a lost
// command is accepted by the device but never reaches its module, so one
// command of a module can go unanswered while the module answers the rest.
class LossyInstrument : public SimulatedInstrument
{
public:
    using SimulatedInstrument::SimulatedInstrument;

    // Set before the worker runs; the device is used from the main thread.
    void loseCommand(quint8 hub, quint8 hardwareIdentifier, quint8 command);

    bool writeFrame(const QCanBusFrame& frame) override;

private:
    QSet<QPair<quint32, quint8>> m_lost;
};
