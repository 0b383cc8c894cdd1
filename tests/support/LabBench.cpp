/*
 * Runs a laboratory task on a given device and reduces frame logs to sets and lists that a test
 * can compare directly. The log readers keep no state and look at nothing but the frames passed to
 * them, so they work on a whole log or on a slice of it.
 */
#include "LabBench.h"

#include "BusHarness.h"
#include "BusLog.h"
#include "Hardware.h"
#include "LabThread.h"
#include "SimulatedInstrument.h"

namespace LabBench {

TaskRun run(QCanBusDevice& device, const LabScenario::Fields& fields)
{
    BusHarness harness(&device);
    LabThread thread(LabScenario::task(fields), nullptr);
    return TaskRun::run(harness, thread);
}

QSet<quint32> switchedReceivers(const QList<QCanBusFrame>& frames, bool on)
{
    QSet<quint32> result;
    for (const QCanBusFrame& frame : BusLog::framesOf(frames, Hardware::Receiver::Command::RSet)) {
        // The third byte holds the flag, after the code and the command identifier, so `on` is
        // compared as byte 1 or 0.
        if (frame.payload().size() == 3 && frame.payload().at(2) == char(on))
            result.insert(frame.frameId());
    }
    return result;
}

QList<quint8> commandsBesidesPing(const QList<QCanBusFrame>& frames, quint32 frameId)
{
    QList<quint8> result;
    for (const QCanBusFrame& frame : frames) {
        if (frame.frameId() == frameId && BusLog::codeOf(frame) != Hardware::General::Command::Ping)
            result.append(BusLog::codeOf(frame));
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
        // Frame 9 with data bytes 2 and 17 becomes "9 2 17".
        if (BusLog::codeOf(frame) == Sw::SCfg && payload.size() == 4)
            current.append(
                QStringLiteral("%1 %2 %3").arg(frame.frameId()).arg(quint8(payload.at(2))).arg(quint8(payload.at(3))));
        else if (BusLog::codeOf(frame) == Sw::SOff && payload.size() == 3)
            current.append(QStringLiteral("%1 off %2").arg(frame.frameId()).arg(quint8(payload.at(2))));
        else if (BusLog::codeOf(frame) == Sw::SApply && !current.isEmpty()) {
            // An SApply with nothing gathered adds no entry, so applies sent to several blocks in
            // a row close one switching, not several.
            result.append(current);
            current.clear();
        }
    }
    return result;
}

} // namespace LabBench
