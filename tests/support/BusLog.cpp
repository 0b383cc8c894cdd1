#include "BusLog.h"

#include "Hardware.h"

namespace BusLog {

namespace {

quint8 byteAt(const QCanBusFrame& frame, int index)
{
    return quint8(frame.payload().at(index));
}

} // namespace

QStringList switching(const QList<QCanBusFrame>& frames)
{
    QStringList result;
    for (const QCanBusFrame& frame : frames) {
        const quint32 hub = frame.frameId() / 100;
        const quint32 module = frame.frameId() % 100;
        const quint8 code = byteAt(frame, 0);
        if (code == Hardware::Switch::Command::SCfg)
            result << QStringLiteral("cfg %1.%2 %3.%4").arg(hub).arg(module).arg(byteAt(frame, 2)).arg(byteAt(frame, 3));
        else if (code == Hardware::Switch::Command::SOff)
            result << QStringLiteral("off %1.%2 %3").arg(hub).arg(module).arg(byteAt(frame, 2));
        else if (code == Hardware::Receiver::Command::RSwap)
            result << QStringLiteral("swap %1 %2").arg(module).arg(byteAt(frame, 2));
        else if (code == Hardware::Switch::Command::SApply && !result.contains(QStringLiteral("apply %1").arg(hub)))
            result << QStringLiteral("apply %1").arg(hub);
    }
    return result;
}

} // namespace BusLog
