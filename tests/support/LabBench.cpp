#include "LabBench.h"

#include "BusHarness.h"
#include "EriScenario.h"
#include "Hardware.h"
#include "LabThread.h"
#include "SimulatedInstrument.h"

namespace LabBench {

void prepare(SimulatedInstrument& instrument)
{
    instrument.setFastSampling(true);
    EriScenario::useFactorsOf(instrument);
}

TaskRun run(QCanBusDevice& device, const LabScenario::Fields& fields)
{
    BusHarness harness(&device);
    LabThread thread(LabScenario::task(fields), nullptr);
    return TaskRun::run(harness, thread);
}

quint8 code(const QCanBusFrame& frame)
{
    return frame.payload().isEmpty() ? 0xFF : quint8(frame.payload().at(0));
}

QList<QCanBusFrame> ofCode(const QList<QCanBusFrame>& frames, quint8 command, int frameId)
{
    QList<QCanBusFrame> found;
    for (const QCanBusFrame& frame : frames) {
        if (code(frame) == command && (frameId < 0 || frame.frameId() == quint32(frameId)))
            found.append(frame);
    }
    return found;
}

QSet<quint32> switchedReceivers(const QList<QCanBusFrame>& frames, bool on)
{
    QSet<quint32> result;
    for (const QCanBusFrame& frame : ofCode(frames, Hardware::Receiver::Command::RSet)) {
        if (frame.payload().size() == 3 && frame.payload().at(2) == char(on))
            result.insert(frame.frameId());
    }
    return result;
}

QList<quint8> commandsBesidesPing(const QList<QCanBusFrame>& frames, quint32 frameId)
{
    QList<quint8> result;
    for (const QCanBusFrame& frame : frames) {
        if (frame.frameId() == frameId && code(frame) != Hardware::General::Command::Ping)
            result.append(code(frame));
    }
    return result;
}

QList<QStringList> switchings(const QList<QCanBusFrame>& frames)
{
    namespace Sw = Hardware::Switch::Command;
    QList<QStringList> result;
    QStringList current;
    for (const QCanBusFrame& frame : frames) {
        const QByteArray payload = frame.payload();
        if (code(frame) == Sw::SCfg && payload.size() == 4)
            current.append(
                QStringLiteral("%1 %2 %3").arg(frame.frameId()).arg(quint8(payload.at(2))).arg(quint8(payload.at(3))));
        else if (code(frame) == Sw::SOff && payload.size() == 3)
            current.append(QStringLiteral("%1 off %2").arg(frame.frameId()).arg(quint8(payload.at(2))));
        else if (code(frame) == Sw::SApply && !current.isEmpty()) {
            result.append(current);
            current.clear();
        }
    }
    return result;
}

} // namespace LabBench
