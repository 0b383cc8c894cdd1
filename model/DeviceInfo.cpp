/*
 * Builds the display names of hubs and their devices from a hub index and a hardware identifier.
 * Both name builders first test the two identifier ranges, switches and input-voltage receivers,
 * whose names carry a number, and then match the single identifiers in a switch statement. The hub
 * prefix goes in front at the end, also for an identifier that nothing matched. No state is kept
 * between calls.
 */
#include "Hardware.h"

#include <QObject>

namespace Hardware {
namespace DeviceInfo {

// Each title is translated on every call, so a stored copy keeps the language that was installed
// when it was made.
QString SupplyManager() { return QObject::tr("Supply manager"); }
QString Transmitter() { return QObject::tr("Transmitter"); }
QString TransmitterController() { return QObject::tr("Transmitter controller"); }
QString Switch() { return QObject::tr("Switch"); }
QString OutputCurrentReceiver() { return QObject::tr("Output current receiver"); }
QString OutputVoltageReceiver() { return QObject::tr("Output voltage receiver"); }
QString HLTransceiver() { return QObject::tr("HL transceiver"); }
QString LHTransceiver() { return QObject::tr("LH transceiver"); }

QString hubName(quint8 hub)
{
    // Hubs count from 0 internally but from 1 on display: hub 0 gives "[1]".
    return QStringLiteral("[%1]").arg(int(hub) + 1);
}

namespace {

// Identifiers 3 to 6 are switch blocks 1 to 4, 9 to 21 input channels 1 to 13.
bool isSwitch(quint8 id)
{
    // Only the first and last entries are compared, so the test holds only while the identifiers
    // in the table are ascending and without gaps. The receiver test below depends on the same
    // rule.
    return id >= Hardware::Switch::Property::HardwareIdentifiers[0]
        && id <= Hardware::Switch::Property::HardwareIdentifiers[3];
}

bool isInputVoltageReceiver(quint8 id)
{
    return id >= Hardware::Receiver::InputVoltage::Property::HardwareIdentifiers[0]
        && id <= Hardware::Receiver::InputVoltage::Property::HardwareIdentifiers[12];
}

// Expects an identifier that passed isSwitch; 5 gives 5 - 3 + 1 = 3.
int blockNumber(quint8 id)
{
    return id - Hardware::Switch::Property::HardwareIdentifiers[0] + 1;
}

QString channelNumber(quint8 id)
{
    // Expects an identifier that passed isInputVoltageReceiver. Identifier 9 gives "01" and 21
    // gives "13"; the zero padding keeps the width at two digits.
    const int channel = id - Hardware::Receiver::InputVoltage::Property::HardwareIdentifiers[0] + 1;
    return QStringLiteral("%1").arg(channel, 2, 10, QLatin1Char('0'));
}

} // namespace

// Each code is four characters long, padded with spaces where needed, so names of hubs with
// equally long numbers line up. Hub 0 with identifier 4 gives "[1]S2" and two spaces. A new code
// should keep this width.
QString shortName(quint8 hub, quint8 hardwareIdentifier)
{
    QString code;
    if (isSwitch(hardwareIdentifier))
        code = QStringLiteral("S%1  ").arg(blockNumber(hardwareIdentifier));
    else if (isInputVoltageReceiver(hardwareIdentifier))
        code = QStringLiteral("RX") + channelNumber(hardwareIdentifier);
    else {
        switch (hardwareIdentifier) {
        case Hardware::SupplyManager::Property::HardwareIdentifier: code = QStringLiteral("SM  "); break;
        case Hardware::Transmitter::Property::HardwareIdentifier: code = QStringLiteral("TX  "); break;
        case Hardware::TransmitterController::Property::HardwareIdentifier: code = QStringLiteral("TC  "); break;
        case Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier: code = QStringLiteral("RX-C"); break;
        case Hardware::Receiver::OutputVoltage::Property::HardwareIdentifier: code = QStringLiteral("RX-V"); break;
        case Hardware::HLTransceiver::Property::HardwareIdentifier: code = QStringLiteral("HL  "); break;
        case Hardware::LHTransceiver::Property::HardwareIdentifier: code = QStringLiteral("LH  "); break;
        case Hardware::Board::Property::HardwareIdentifier: code = QStringLiteral("BPI "); break;
        case Hardware::Receiver::Property::BroadcastHardwareIdentifier: code = QStringLiteral("RX##"); break;
        default: code = QStringLiteral("????"); break;
        }
    }
    return hubName(hub) + code;
}

// Unlike shortName, this has no case for the broadcast identifier, which therefore comes out as
// the translated "Unknown". Hub 1 with identifier 9 gives "[2] Input voltage receiver #01" when no
// translation is installed.
QString longName(quint8 hub, quint8 hardwareIdentifier)
{
    QString name;
    if (isSwitch(hardwareIdentifier))
        name = Switch() + QStringLiteral(" #%1").arg(blockNumber(hardwareIdentifier));
    else if (isInputVoltageReceiver(hardwareIdentifier))
        name = QObject::tr("Input voltage receiver") + QStringLiteral(" #") + channelNumber(hardwareIdentifier);
    else {
        switch (hardwareIdentifier) {
        case Hardware::SupplyManager::Property::HardwareIdentifier: name = SupplyManager(); break;
        case Hardware::Transmitter::Property::HardwareIdentifier: name = Transmitter(); break;
        case Hardware::TransmitterController::Property::HardwareIdentifier: name = TransmitterController(); break;
        case Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier: name = OutputCurrentReceiver(); break;
        case Hardware::Receiver::OutputVoltage::Property::HardwareIdentifier: name = OutputVoltageReceiver(); break;
        case Hardware::HLTransceiver::Property::HardwareIdentifier: name = HLTransceiver(); break;
        case Hardware::LHTransceiver::Property::HardwareIdentifier: name = LHTransceiver(); break;
        case Hardware::Board::Property::HardwareIdentifier: name = QStringLiteral("BPI-M1+"); break;
        default: name = QObject::tr("Unknown"); break;
        }
    }
    return hubName(hub) + QLatin1Char(' ') + name;
}

} // namespace DeviceInfo
} // namespace Hardware
