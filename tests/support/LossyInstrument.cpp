/*
 * Drops chosen commands before the simulation sees them: loseCommand() stores pairs of frame
 * identifier and code, and writeFrame() reports success for a match without logging or answering
 * it.
 */
#include "LossyInstrument.h"

#include "Hardware.h"

void LossyInstrument::loseCommand(quint8 hub, quint8 hardwareIdentifier, quint8 command)
{
    m_lost.insert(qMakePair(quint32(hub * Hardware::Hubs::FrameIdStep + hardwareIdentifier), command));
}

bool LossyInstrument::writeFrame(const QCanBusFrame& frame)
{
    const QByteArray payload = frame.payload();
    if (!payload.isEmpty() && m_lost.contains(qMakePair(frame.frameId(), quint8(payload.at(0)))))
        return state() == QCanBusDevice::ConnectedState;
    return SimulatedInstrument::writeFrame(frame);
}
