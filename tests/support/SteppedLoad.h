#pragma once

#include "SimulatedInstrument.h"

#include <QVector>

// A bench source and load that change from one step to the next: step k
// holds steps[k] (round again after the last), set as its first pulse
// command (transmitter or controller, either polarity) is written, and
// lasts `pulses` pulse commands (2: a pulse pair). A step's voltage drives
// the transmitter whatever its index and the controller as its external
// voltage; 0 leaves both sources as they are. The load is the bench
// resistor of setOutputLoad() on relays 0 and 65.
class SteppedLoad : public SimulatedInstrument
{
public:
    struct Step
    {
        double ohm;
        double mV = 0.0;
    };

    SteppedLoad(const QVector<Step>& steps, int pulses);

    bool writeFrame(const QCanBusFrame& frame) override;

private:
    const QVector<Step> m_steps;
    const int m_pulses;
    // Written from the device's thread only.
    int m_written = 0;
};
