/*
 * Drops chosen commands by reporting their write as done without passing them to the simulator, so
 * they neither reach its log nor change its state.
 */
#include "LossyInstrument.h"

#include "Hardware.h"

void LossyInstrument::loseCommand(quint8 hub, quint8 hardwareIdentifier, quint8 command, int kept)
{
    m_lost.insert(qMakePair(quint32(hub * Hardware::Hubs::FrameIdStep + hardwareIdentifier), command), kept);
}

bool LossyInstrument::writeFrame(const QCanBusFrame& frame)
{
    const QByteArray payload = frame.payload();
    if (!payload.isEmpty()) {
        const auto lost = m_lost.find(qMakePair(frame.frameId(), quint8(payload.at(0))));
        // With `kept` 2 the counter reads 2, 1, 0, and the third write is lost.
        if (lost != m_lost.end() && state() == QCanBusDevice::ConnectedState && lost.value()-- <= 0)
            return true;
    }
    return SimulatedInstrument::writeFrame(frame);
}
