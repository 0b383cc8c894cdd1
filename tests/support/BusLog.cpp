/*
 * Turns a list of logged frames into short values that a test can compare. Frames are picked by
 * their first byte, the code, and where that is ambiguous also by their identifier; nothing here
 * changes the log.
 */
#include "BusLog.h"

namespace BusLog {

quint8 byteAt(const QCanBusFrame& frame, int index)
{
    // The index must lie within the payload; codeOf() tests for an empty one first.
    return quint8(frame.payload().at(index));
}

double milliseconds(const QCanBusFrame& frame)
{
    // A stamp of 2 s and 1500 µs gives 2001.5.
    return double(frame.timeStamp().seconds()) * 1000.0 + double(frame.timeStamp().microSeconds()) / 1000.0;
}

quint8 codeOf(const QCanBusFrame& frame)
{
    return frame.payload().isEmpty() ? 0xFF : byteAt(frame, 0);
}

QList<QCanBusFrame> framesOf(const QList<QCanBusFrame>& frames, quint8 code)
{
    QList<QCanBusFrame> result;
    for (const QCanBusFrame& frame : frames)
        if (codeOf(frame) == code)
            result << frame;
    return result;
}

QList<QCanBusFrame> framesOf(const QList<QCanBusFrame>& frames, quint8 code, quint32 frameId)
{
    QList<QCanBusFrame> result;
    for (const QCanBusFrame& frame : framesOf(frames, code))
        if (frame.frameId() == frameId)
            result << frame;
    return result;
}

// The index stands in bytes 2 and 3, high byte first: 0x01 and 0x2C give 1 << 8 | 44 = 300.
QList<int> voltageIndices(const QList<QCanBusFrame>& frames)
{
    QList<int> result;
    // Another module's frame may begin with the same byte.
    for (const QCanBusFrame& frame : framesOf(frames, Code::TSet, Hardware::Transmitter::Property::HardwareIdentifier))
        result << (frame.payload().size() == 4 ? byteAt(frame, 2) << 8 | byteAt(frame, 3) : -1);
    return result;
}

QStringList switching(const QList<QCanBusFrame>& frames)
{
    // The search for an earlier "apply" covers the whole result, so a hub applied again after
    // further switching adds no second line.
    QStringList result;
    for (const QCanBusFrame& frame : frames) {
        // The identifier holds the hub in its hundreds: 203 is module 3 on hub 2.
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
