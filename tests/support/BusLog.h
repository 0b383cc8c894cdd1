#pragma once

// Readings of a simulated instrument's frame log for tests.

#include "Hardware.h"

#include <QCanBusFrame>
#include <QList>
#include <QStringList>

namespace BusLog {

// The codes the tests look for in the log, by their names on the bus.
namespace Code {
constexpr quint8 Ping = Hardware::General::Command::Ping;
constexpr quint8 TSet = Hardware::Transmitter::Command::TSet;
constexpr quint8 TAB = Hardware::Transmitter::Command::TAB;
constexpr quint8 TBA = Hardware::Transmitter::Command::TBA;
constexpr quint8 TStop = Hardware::Transmitter::Command::TStop;
constexpr quint8 TDischarge = Hardware::Transmitter::Command::TDischarge;
constexpr quint8 TCSet = Hardware::TransmitterController::Command::TCSet;
constexpr quint8 TCAB = Hardware::TransmitterController::Command::TCAB;
constexpr quint8 TCBA = Hardware::TransmitterController::Command::TCBA;
constexpr quint8 TCStop = Hardware::TransmitterController::Command::TCStop;
constexpr quint8 SCfg = Hardware::Switch::Command::SCfg;
constexpr quint8 SOff = Hardware::Switch::Command::SOff;
constexpr quint8 SApply = Hardware::Switch::Command::SApply;
constexpr quint8 SReset = Hardware::Switch::Command::SReset;
constexpr quint8 RSet = Hardware::Receiver::Command::RSet;
constexpr quint8 ROff = Hardware::Receiver::Command::ROff;
constexpr quint8 RStart = Hardware::Receiver::Command::RStart;
constexpr quint8 RSample = Hardware::Receiver::Message::RSample;
} // namespace Code

quint8 byteAt(const QCanBusFrame& frame, int index);
// The frame's code, its first byte; 0xFF for a frame without payload.
quint8 codeOf(const QCanBusFrame& frame);
// The frame's time stamp in milliseconds.
double milliseconds(const QCanBusFrame& frame);
// The frames of that code, in their order.
QList<QCanBusFrame> framesOf(const QList<QCanBusFrame>& frames, quint8 code);
// The frames of that code to one frame identifier, in their order.
QList<QCanBusFrame> framesOf(const QList<QCanBusFrame>& frames, quint8 code, quint32 frameId);

// The voltage index of each TSet to the transmitter (hub 0's), in their
// order; -1 for one of another length.
QList<int> voltageIndices(const QList<QCanBusFrame>& frames);

// The switching in the frames: "cfg hub.block row.relay", "off hub.block
// row", "swap receiver flag", and "apply hub" once per hub whose blocks were
// applied.
QStringList switching(const QList<QCanBusFrame>& frames);

} // namespace BusLog
