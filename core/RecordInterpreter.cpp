/*
 * Turns trace records into aligned text lines: time, direction, device, code name, identifier byte
 * and data bytes. Two constant tables feed lookup maps for the names and sets for the codes that
 * carry an identifier byte. recordsToStringList() prepares the sets and then formats record by
 * record; the name maps are filled by the first name lookup. The direction of a record decides
 * whether the command or the message tables apply.
 */
#include "RecordInterpreter.h"

#include "Bytes.h"
#include "Hardware.h"

namespace {

// One row serves both lookups: the name goes into a map for display, and the flag decides whether
// the code enters the set of codes with an identifier byte.
struct Code
{
    quint8 code;
    const char* name;
    bool identifier; // the second payload byte is a command identifier
};

namespace C = Hardware;

// Codes of written frames. RStart and RStop carry no identifier, so whatever follows their code is
// printed as data.
const Code Commands[] = {
    {C::General::Command::Ping, "Ping", true},
    {C::General::Command::Firmware, "Firmware", true},
    {C::SupplyManager::Command::SMExt, "SMExt", true},
    {C::SupplyManager::Command::SMInt, "SMInt", true},
    {C::SupplyManager::Command::SMReset, "SMReset", true},
    {C::SupplyManager::Command::SMFuse, "SMFuse", true},
    {C::SupplyManager::Command::SMSetC, "SMSetC", true},
    {C::SupplyManager::Command::SMGetC, "SMGetC", true},
    {C::SupplyManager::Command::SMRead, "SMRead", true},
    {C::SupplyManager::Command::SMWrite, "SMWrite", true},
    {C::Transmitter::Command::TSet, "TSet", true},
    {C::Transmitter::Command::TAB, "TAB", true},
    {C::Transmitter::Command::TBA, "TBA", true},
    {C::Transmitter::Command::TDischarge, "TDischarge", true},
    {C::Transmitter::Command::TStop, "TStop", true},
    {C::Transmitter::Command::TRead, "TRead", true},
    {C::Transmitter::Command::TWrite, "TWrite", true},
    {C::Switch::Command::SCfg, "SCfg", true},
    {C::Switch::Command::SApply, "SApply", true},
    {C::Switch::Command::SReset, "SReset", true},
    {C::Switch::Command::SOff, "SOff", true},
    {C::Receiver::Command::RSet, "RSet", true},
    {C::Receiver::Command::RRate, "RRate", true},
    {C::Receiver::Command::RSwap, "RSwap", true},
    {C::Receiver::Command::RStart, "RStart", false},
    {C::Receiver::Command::RStop, "RStop", false},
    {C::Receiver::Command::RRead, "RRead", true},
    {C::Receiver::Command::RWrite, "RWrite", true},
    {C::Receiver::Command::ROff, "ROff", true},
    {C::TransmitterController::Command::TCSet, "TCSet", true},
    {C::TransmitterController::Command::TCAB, "TCAB", true},
    {C::TransmitterController::Command::TCBA, "TCBA", true},
    {C::TransmitterController::Command::TCStop, "TCStop", true},
};

// Codes of received frames. SMOff, TOff, RSample and TCOff are the rows without an identifier;
// their second byte already belongs to the data.
const Code Messages[] = {
    {C::SupplyManager::Message::ReSMWrite, "ReSMWrite", true},
    {C::General::Message::ReFirmware, "ReFirmware", true},
    {C::General::Message::RePing, "RePing", true},
    {C::SupplyManager::Message::ReSMRead, "ReSMRead", true},
    {C::SupplyManager::Message::ReSMGetC, "ReSMGetC", true},
    {C::SupplyManager::Message::ReSMSetC, "ReSMSetC", true},
    {C::SupplyManager::Message::ReSMFuse, "ReSMFuse", true},
    {C::SupplyManager::Message::SMOff, "SMOff", false},
    {C::SupplyManager::Message::ReSMReset, "ReSMReset", true},
    {C::SupplyManager::Message::ReSMInt, "ReSMInt", true},
    {C::SupplyManager::Message::ReSMExt, "ReSMExt", true},
    {C::Transmitter::Message::ReTWrite, "ReTWrite", true},
    {C::Transmitter::Message::ReTRead, "ReTRead", true},
    {C::Transmitter::Message::TOff, "TOff", false},
    {C::Transmitter::Message::ReTStop, "ReTStop", true},
    {C::Transmitter::Message::ReTDischarge, "ReTDischarge", true},
    {C::Transmitter::Message::ReTBA, "ReTBA", true},
    {C::Transmitter::Message::ReTAB, "ReTAB", true},
    {C::Transmitter::Message::ReTSet, "ReTSet", true},
    {C::Switch::Message::ReSOff, "ReSOff", true},
    {C::Switch::Message::ReSReset, "ReSReset", true},
    {C::Switch::Message::ReSApply, "ReSApply", true},
    {C::Switch::Message::ReSCfg, "ReSCfg", true},
    {C::Receiver::Message::ReROff, "ReROff", true},
    {C::Receiver::Message::RSample, "RSample", false},
    {C::Receiver::Message::ReRWrite, "ReRWrite", true},
    {C::Receiver::Message::ReRRead, "ReRRead", true},
    {C::Receiver::Message::ReRSwap, "ReRSwap", true},
    {C::Receiver::Message::ReRRate, "ReRRate", true},
    {C::Receiver::Message::ReRSet, "ReRSet", true},
    {C::TransmitterController::Message::TCOff, "TCOff", false},
    {C::TransmitterController::Message::ReTCStop, "ReTCStop", true},
    {C::TransmitterController::Message::ReTCBA, "ReTCBA", true},
    {C::TransmitterController::Message::ReTCAB, "ReTCAB", true},
    {C::TransmitterController::Message::ReTCSet, "ReTCSet", true},
};

// N is deduced from the array, so a new row in a table needs no count to be adapted.
template <size_t N>
void fillNames(const Code (&codes)[N], QMap<quint8, QString>& names)
{
    // Padding to 12 keeps the columns aligned: "RePing" gets six blanks and "ReTDischarge" fits
    // exactly. A longer name would not be cut but would push its line to the right. If two rows
    // had the same code, the later name would replace the earlier.
    for (const Code& code : codes)
        names.insert(code.code, QString::fromLatin1(code.name).leftJustified(12, QLatin1Char(' ')));
}

template <size_t N>
void fillIdentifiers(const Code (&codes)[N], QSet<quint8>& identifiers)
{
    for (const Code& code : codes)
        if (code.identifier)
            identifiers.insert(code.code);
}

// A code absent from the table is shown as its hexadecimal value, so an unknown frame still
// appears in the report.
QString name(const QMap<quint8, QString>& names, quint8 code)
{
    const auto it = names.constFind(code);
    if (it != names.constEnd())
        return it.value();
    return QStringLiteral("0x") + Bytes::hex(code, 2) + QStringLiteral("      ");
}

} // namespace

QMap<quint8, QString> RecordInterpreter::m_commands;
QMap<quint8, QString> RecordInterpreter::m_messages;
QSet<quint8> RecordInterpreter::m_commandsWithIdentifiers;
QSet<quint8> RecordInterpreter::m_messagesWithIdentifiers;
// Low bytes of frame identifiers that stand for a broadcast and are therefore not split into hub
// and device.
QSet<quint8> RecordInterpreter::m_broadcastIdentifiers;

void RecordInterpreter::fillCommands()
{
    fillNames(Commands, m_commands);
}

void RecordInterpreter::fillMessages()
{
    fillNames(Messages, m_messages);
}

void RecordInterpreter::fillCommandsWithIdentifiers()
{
    fillIdentifiers(Commands, m_commandsWithIdentifiers);
}

void RecordInterpreter::fillMessagesWithIdentifiers()
{
    fillIdentifiers(Messages, m_messagesWithIdentifiers);
}

void RecordInterpreter::fillBroadcastIdentifiers()
{
    m_broadcastIdentifiers.insert(Hardware::Receiver::Property::BroadcastHardwareIdentifier);
}

// Fills the map on demand, so it can be called on its own, without recordsToStringList() before
// it.
QString RecordInterpreter::commandToString(quint8 command)
{
    if (m_commands.isEmpty())
        fillCommands();
    return name(m_commands, command);
}

QString RecordInterpreter::messageToString(quint8 message)
{
    if (m_messages.isEmpty())
        fillMessages();
    return name(m_messages, message);
}

// recordToString() reads the three sets without filling them, so this has to happen before the
// first line is built. With an empty set, identifier bytes would silently be printed as data.
QStringList RecordInterpreter::recordsToStringList(const QList<Record>& records)
{
    if (m_commandsWithIdentifiers.isEmpty())
        fillCommandsWithIdentifiers();
    if (m_messagesWithIdentifiers.isEmpty())
        fillMessagesWithIdentifiers();
    if (m_broadcastIdentifiers.isEmpty())
        fillBroadcastIdentifiers();
    QStringList lines;
    lines.reserve(records.size());
    for (const Record& record : records)
        lines.append(recordToString(record));
    return lines;
}

QString RecordInterpreter::recordToString(const Record& record)
{
    const quint32 id = record.canBusFrame().frameId();
    quint8 hub = 0;
    quint8 hardwareIdentifier = Hardware::Receiver::Property::BroadcastHardwareIdentifier;
    // Only the low byte is compared. On a match the defaults stay: hub 0 and the broadcast device.
    // Otherwise the identifier is split as the inverse of Thread::frameIdentifier(): hub 2 and
    // device 5 were sent as 2 * FrameIdStep + 5, so the division gives 2 and the remainder 5.
    if (!m_broadcastIdentifiers.contains(quint8(id & 0xFF))) {
        hub = quint8(id / Hardware::Hubs::FrameIdStep);
        hardwareIdentifier = quint8(id % Hardware::Hubs::FrameIdStep);
    }

    // The time is right-aligned in seven places, so 1234 gets three blanks in front.
    QString line = QStringLiteral("%1 ").arg(record.timeStamp(), 7);
    line += record.output() ? QStringLiteral("| o |") : QStringLiteral("| i |");
    line += QLatin1Char(' ') + Hardware::DeviceInfo::shortName(hub, hardwareIdentifier) + QStringLiteral(" | ");

    const QByteArray payload = record.canBusFrame().payload();
    // Without this return, the code would be read from a byte that does not exist.
    if (payload.isEmpty())
        return line + QStringLiteral("EMPTY");

    const quint8 code = Bytes::at(payload, 0);
    line += (record.output() ? commandToString(code) : messageToString(code)) + QStringLiteral(" | ");
    const QSet<quint8>& withIdentifiers = record.output() ? m_commandsWithIdentifiers : m_messagesWithIdentifiers;
    int next = 1;
    // A payload of the code alone has no identifier byte even if its code should carry one, and
    // then takes the dash. For a RePing frame with the further bytes 0x02 and 0x05, 0x02 fills the
    // identifier column and next becomes 2, so the data column starts with 0x05.
    if (withIdentifiers.contains(code) && payload.size() > 1) {
        line += QStringLiteral("0x") + Bytes::hex(Bytes::at(payload, 1), 2) + QStringLiteral(" | ");
        next = 2;
    } else {
        // As wide as the hexadecimal form, so the data column starts at the same place.
        line += QStringLiteral("-    | ");
    }
    for (int i = next; i < payload.size(); ++i)
        line += QStringLiteral("0x") + Bytes::hex(Bytes::at(payload, i), 2) + QLatin1Char(' ');
    return line;
}
