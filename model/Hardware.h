#pragma once

// Description of the instrument model this server is built for: module
// identifiers, relay grouping, limits, fault reasons and the one-byte CAN
// command and message codes. Constants only; the texts live in the
// functions declared at the end (Error titles, device names).

#include <QString>
#include <QtGlobal>

namespace Hardware {

namespace Property {
constexpr int SoftTimeout = 15;
constexpr int PulseTimeout = 10;
constexpr int WriteTimeout = 100;
constexpr int CrashCommandIdentifier = 255;
} // namespace Property

namespace Hubs {
constexpr int Max = 4;
constexpr int FrameIdStep = 100;
constexpr int TimeoutStep = 20;
} // namespace Hubs

namespace General {
namespace Command {
constexpr quint8 Ping = 0x00;
constexpr quint8 Firmware = 0x01;
} // namespace Command
namespace Message {
constexpr quint8 ReFirmware = 0x0E;
constexpr quint8 RePing = 0x0F;
} // namespace Message
} // namespace General

namespace SupplyManager {
namespace Property {
constexpr quint8 HardwareIdentifier = 0;
constexpr float MinSupplyVoltage = 11000.0f;
} // namespace Property
namespace Fail {
constexpr quint8 Voltage = 0;
constexpr quint8 Current = 1;
} // namespace Fail
namespace Command {
constexpr quint8 SMExt = 0x10;
constexpr quint8 SMInt = 0x11;
constexpr quint8 SMReset = 0x12;
constexpr quint8 SMFuse = 0x13;
constexpr quint8 SMSetC = 0x14;
constexpr quint8 SMGetC = 0x15;
constexpr quint8 SMRead = 0x16;
constexpr quint8 SMWrite = 0x17;
} // namespace Command
namespace Message {
constexpr quint8 ReSMWrite = 0x0A;
constexpr quint8 ReSMRead = 0x18;
constexpr quint8 ReSMGetC = 0x19;
constexpr quint8 ReSMSetC = 0x1A;
constexpr quint8 ReSMFuse = 0x1B;
constexpr quint8 SMOff = 0x1C;
constexpr quint8 ReSMReset = 0x1D;
constexpr quint8 ReSMInt = 0x1E;
constexpr quint8 ReSMExt = 0x1F;
} // namespace Message
} // namespace SupplyManager

namespace Transmitter {
namespace Property {
constexpr quint8 HardwareIdentifier = 1;
constexpr int StartTime = 40;
constexpr int MinPause = 20;
constexpr quint16 MinVoltageIndex = 51;
constexpr quint16 MaxVoltageIndex = 2047;
} // namespace Property
namespace Limit {
constexpr float MaxVoltage = 500000.0f;
constexpr float MaxPower = 2.0e8f;
constexpr float MaxResistance = 100000.0f;
constexpr float MaxCurrent = 1800.0f;
} // namespace Limit
namespace Fail {
constexpr quint8 HighTemperature = 0;
constexpr quint8 LongPulse = 1;
constexpr quint8 ShortCircuit = 2;
constexpr quint8 DischargerFailure = 3;
} // namespace Fail
namespace Command {
constexpr quint8 TSet = 0x20;
constexpr quint8 TAB = 0x21;
constexpr quint8 TBA = 0x22;
constexpr quint8 TDischarge = 0x23;
constexpr quint8 TStop = 0x24;
constexpr quint8 TRead = 0x25;
constexpr quint8 TWrite = 0x26;
} // namespace Command
namespace Message {
constexpr quint8 ReTWrite = 0x28;
constexpr quint8 ReTRead = 0x29;
constexpr quint8 TOff = 0x2A;
constexpr quint8 ReTStop = 0x2B;
constexpr quint8 ReTDischarge = 0x2C;
constexpr quint8 ReTBA = 0x2D;
constexpr quint8 ReTAB = 0x2E;
constexpr quint8 ReTSet = 0x2F;
} // namespace Message
} // namespace Transmitter

namespace Tanrow {
namespace Limit {
constexpr float MaxPower = 1.0e9f;
} // namespace Limit
} // namespace Tanrow

namespace TransmitterController {
namespace Property {
constexpr quint8 HardwareIdentifier = 2;
} // namespace Property
namespace Fail {
constexpr quint8 LongPulse = 0;
} // namespace Fail
namespace Command {
constexpr quint8 TCSet = 0x50;
constexpr quint8 TCAB = 0x51;
constexpr quint8 TCBA = 0x52;
constexpr quint8 TCStop = 0x53;
} // namespace Command
namespace Message {
constexpr quint8 TCOff = 0x5B;
constexpr quint8 ReTCStop = 0x5C;
constexpr quint8 ReTCBA = 0x5D;
constexpr quint8 ReTCAB = 0x5E;
constexpr quint8 ReTCSet = 0x5F;
} // namespace Message
} // namespace TransmitterController

namespace Switch {
namespace Property {
constexpr quint8 HardwareIdentifiers[4] = {3, 4, 5, 6};
constexpr quint8 FirstRelays[4] = {0, 16, 33, 50};
constexpr quint8 LastRelays[4] = {15, 32, 49, 65};
constexpr bool Offs[4] = {true, false, false, true};
constexpr int Rows = 8;
} // namespace Property
namespace Command {
constexpr quint8 SCfg = 0x30;
constexpr quint8 SApply = 0x31;
constexpr quint8 SReset = 0x32;
constexpr quint8 SOff = 0x33;
} // namespace Command
namespace Message {
constexpr quint8 ReSOff = 0x3C;
constexpr quint8 ReSReset = 0x3D;
constexpr quint8 ReSApply = 0x3E;
constexpr quint8 ReSCfg = 0x3F;
} // namespace Message
} // namespace Switch

namespace Receiver {
namespace Property {
constexpr int MaxSamples = 500;
constexpr quint8 BroadcastHardwareIdentifier = 255;
} // namespace Property
namespace OutputCurrent {
namespace Property {
constexpr quint8 HardwareIdentifier = 7;
} // namespace Property
} // namespace OutputCurrent
namespace OutputVoltage {
namespace Property {
constexpr quint8 HardwareIdentifier = 8;
} // namespace Property
} // namespace OutputVoltage
namespace InputVoltage {
namespace Property {
constexpr quint8 HardwareIdentifiers[13] = {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
constexpr int Channels = 13;
} // namespace Property
} // namespace InputVoltage
namespace Command {
constexpr quint8 RSet = 0x40;
constexpr quint8 RRate = 0x41;
constexpr quint8 RSwap = 0x42;
constexpr quint8 RStart = 0x43;
constexpr quint8 RStop = 0x44;
constexpr quint8 RRead = 0x45;
constexpr quint8 RWrite = 0x46;
constexpr quint8 ROff = 0x47;
} // namespace Command
namespace Message {
constexpr quint8 ReROff = 0x49;
constexpr quint8 RSample = 0x4A;
constexpr quint8 ReRWrite = 0x4B;
constexpr quint8 ReRRead = 0x4C;
constexpr quint8 ReRSwap = 0x4D;
constexpr quint8 ReRRate = 0x4E;
constexpr quint8 ReRSet = 0x4F;
} // namespace Message
} // namespace Receiver

namespace HLTransceiver {
namespace Property {
constexpr quint8 HardwareIdentifier = 22;
} // namespace Property
} // namespace HLTransceiver

namespace LHTransceiver {
namespace Property {
constexpr quint8 HardwareIdentifier = 23;
} // namespace Property
} // namespace LHTransceiver

namespace Board {
namespace Property {
constexpr quint8 HardwareIdentifier = 50;
} // namespace Property
} // namespace Board

namespace ServerSide {
namespace Property {
// Internal linkage on purpose: every translation unit holds its own copy.
static const QString Name = QStringLiteral("Jurnet");
} // namespace Property

// Failure titles, translated in the context "QObject" when produced.
namespace Error {
QString CanNotAccessDataBus();
QString CanNotReceiveFrame();
QString CanNotSendFrame();
QString CircuitBreakerTripped();
QString DataBusError();
QString DeviceDoesNotRespond();
QString InitializationError();
QString InvalidTask();
QString LowExternalSupplyVoltage();
QString LowInternalSupplyVoltage();
QString OpenCircuit();
QString RunningAnotherTask();
QString RunningSystemRecovery();
QString SupplyManagerDetectedHighOutputCurrent();
QString SupplyManagerDetectedInvalidExternalSupplyVoltage();
QString TooHighOutputPower();
QString TransmitterControllerDetectedLongPulse();
QString TransmitterDetectedDischargerFailure();
QString TransmitterDetectedHighTemperature();
QString TransmitterDetectedLongPulse();
QString TransmitterDetectedShortCircuit();
QString TransmitterDoesNotWork();
QString UnknownError();
QString WrongTransmitterConnection();
} // namespace Error
} // namespace ServerSide

// Module names, translated in the context "QObject" when produced.
namespace DeviceInfo {
QString SupplyManager();
QString Transmitter();
QString TransmitterController();
QString Switch();
QString OutputCurrentReceiver();
QString OutputVoltageReceiver();
QString HLTransceiver();
QString LHTransceiver();
QString hubName(quint8 hub);
QString shortName(quint8 hub, quint8 hardwareIdentifier);
QString longName(quint8 hub, quint8 hardwareIdentifier);
} // namespace DeviceInfo

} // namespace Hardware
