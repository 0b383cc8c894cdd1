/*
 * Counts the pulse commands passing through writeFrame() and sets the simulated load and voltages
 * at each step boundary, before the base class handles the frame.
 */
#include "SteppedLoad.h"

#include "Hardware.h"

SteppedLoad::SteppedLoad(const QVector<Step>& steps, int pulses)
    : SimulatedInstrument(1, HalfSpaceModel())
    , m_steps(steps)
    , m_pulses(pulses)
{
}

bool SteppedLoad::writeFrame(const QCanBusFrame& frame)
{
    namespace Tx = Hardware::Transmitter::Command;
    namespace Tc = Hardware::TransmitterController::Command;
    const QByteArray payload = frame.payload();
    const quint8 code = payload.isEmpty() ? 0xFF : quint8(payload.at(0));
    const bool controllerPulse = frame.frameId() == Hardware::TransmitterController::Property::HardwareIdentifier
        && (code == Tc::TCAB || code == Tc::TCBA);
    const bool transmitterPulse =
        frame.frameId() == Hardware::Transmitter::Property::HardwareIdentifier && (code == Tx::TAB || code == Tx::TBA);
    if (controllerPulse || transmitterPulse) {
        if (m_written % m_pulses == 0) {
            // With 2 pulses per step and 3 steps, pulse 4 takes step 2 and pulse 6 wraps to step
            // 0. Neither the step list nor the pulse count may be zero.
            const Step& step = m_steps.at(m_written / m_pulses % m_steps.size());
            setOutputLoad(step.ohm);
            if (step.mV > 0.0) {
                setTransmitterVoltage(step.mV);
                setExternalTransmitterVoltage(step.mV);
            }
        }
        ++m_written;
    }
    return SimulatedInstrument::writeFrame(frame);
}
