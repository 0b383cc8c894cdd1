#pragma once

// Builds the grounding resistance and two-electrode tasks from their fields
// and runs one task thread to its end on a fresh simulated instrument.

#include "HalfSpaceModel.h"
#include "HiddenTask.h"
#include "ResistanceTask.h"
#include "TaskRun.h"

#include <QCanBusFrame>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

class SimulatedInstrument;
class UsualThread;

namespace GroundScenario {

ResistanceTask resistanceTask(quint8 hub, quint8 electrode, quint32 identifier = 9);

struct HiddenFields
{
    bool open = false;
    bool plus = false;
    quint8 a = 10;
    quint8 b = 12;
    quint16 pulseDuration = 100;
    quint16 samples = 2;
    float outputVoltage = 10000.0f;
    float bridgeResistance = 1000.0f;
    float targetResistance = 1000.0f;
};
HiddenTask hiddenTask(const HiddenFields& fields, quint32 identifier = 13);

// A ground of no resistivity: every pair of electrodes is the load alone.
HalfSpaceModel load(double ohm);

// An instrument on that load whose output receivers send exactly 4096
// counts while the transmitter drives voltageIndex in either direction,
// and server factors that turn those counts into the given readings: the
// current (mA, as the server reads it) and the output voltage (mV).
std::unique_ptr<SimulatedInstrument> pinnedInstrument(int hubs, double loadOhm, quint16 voltageIndex,
                                                      float currentMa, float voltageMv);

// The codes written to one frame identifier, in order.
QList<quint8> commands(const QList<QCanBusFrame>& frames, quint32 frameId);
// "hub.row.relay" of every switch configuration written, in order.
QStringList configured(const QList<QCanBusFrame>& frames);

struct Run
{
    std::unique_ptr<SimulatedInstrument> instrument;
    TaskRun task;
    // The hub count while the final signal was sent.
    int hubsAtSignal = -1;
};

// A run that ended in a reply time-out, which a loaded machine can cause on
// its own, is made again on a fresh instrument (three runs at most), unless
// the test expects that time-out (expected gets the error text).
Run run(const std::function<std::unique_ptr<SimulatedInstrument>()>& makeInstrument,
        const std::function<std::unique_ptr<UsualThread>()>& makeThread,
        const std::function<bool(const QString& error)>& expected = {});

} // namespace GroundScenario
