/*
 * Plays the instrument's CAN modules behind Qt's CAN device interface. writeFrame() logs a frame
 * and changes the addressed module's state at once, while replies and samples get a due time and
 * reach the readers through a single-shot timer and deliver(). Voltages and currents are not
 * stored but computed from switches, transmitter and model when a sample falls due. One mutex
 * guards this state: public methods that touch it take the lock, the helpers they call expect it
 * held, and signals to the outside are raised after its release, because a slot may call back into
 * the device.
 */
#include "SimulatedInstrument.h"

#include "Hardware.h"

#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

namespace Gen = Hardware::General;
namespace Sm = Hardware::SupplyManager;
namespace Tx = Hardware::Transmitter;
namespace Tc = Hardware::TransmitterController;
namespace Sw = Hardware::Switch;
namespace Rx = Hardware::Receiver;

constexpr quint32 BroadcastFrameId = Rx::Property::BroadcastHardwareIdentifier;
constexpr quint8 OutputCurrent = Rx::OutputCurrent::Property::HardwareIdentifier;
constexpr quint8 OutputVoltage = Rx::OutputVoltage::Property::HardwareIdentifier;
constexpr quint8 FirstInput = Rx::InputVoltage::Property::HardwareIdentifiers[0];
constexpr quint8 LastInput = Rx::InputVoltage::Property::HardwareIdentifiers[Rx::InputVoltage::Property::Channels - 1];
// The range of a signed 24-bit number, which is what the three data bytes of a sample can carry.
// sample() stops at these limits instead of wrapping round.
constexpr qint32 MaxCount = 8388607;
constexpr qint32 MinCount = -8388608;

// Receivers are treated as one unbroken run of identifiers from output current to the last input;
// the loops over receivers further down rest on the same order.
bool isReceiver(int id)
{
    return id >= OutputCurrent && id <= LastInput;
}

bool isSwitch(int id)
{
    return id >= Sw::Property::HardwareIdentifiers[0] && id <= Sw::Property::HardwareIdentifiers[3];
}

// Calibration factors are held as bit patterns, so that what RWrite stores comes back from RRead
// bit for bit, even when it is no usable number.
quint32 toBits(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float fromBits(quint32 bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

quint8 byteAt(const QByteArray& bytes, int index)
{
    return quint8(bytes.at(index));
}

quint16 be16(const QByteArray& bytes, int index)
{
    return quint16(byteAt(bytes, index) << 8 | byteAt(bytes, index + 1));
}

// The most significant byte comes first: be(0x0100, 2) gives the bytes 01 00. Bits above `size`
// bytes are cut off, which sample() uses for its three-byte counts.
QByteArray be(quint32 value, int size)
{
    QByteArray bytes;
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        bytes.append(char(quint8(value >> shift)));
    return bytes;
}

// Nanoseconds between two samples. Any code besides 1 and 2 gives 20 ms, that is fifty samples per
// second.
qint64 period(quint8 rate)
{
    switch (rate) {
    case 1:
        return 16666667; // sixty samples per second
    case 2:
        return 2000000; // five hundred samples per second
    default:
        return 20000000;
    }
}

int faultKey(int hub, int id)
{
    // Distinct for every pair as long as identifiers stay below 256: hub 1 with module 9 gives
    // 265.
    return hub * 256 + id;
}

QString frameText(const QCanBusFrame& frame)
{
    return QStringLiteral("[0x%1|%2]")
        .arg(frame.frameId(), 8, 16, QLatin1Char('0'))
        .arg(QString::fromLatin1(frame.payload().toHex(' ')));
}

} // namespace

SimulatedInstrument::SimulatedInstrument(QObject* parent)
    : SimulatedInstrument(1, HalfSpaceModel(), parent)
{
}

SimulatedInstrument::SimulatedInstrument(int hubs, const HalfSpaceModel& model, QObject* parent)
    : QCanBusDevice(parent)
    , m_timer(new QTimer(this))
    , m_hubs(std::clamp(hubs, 1, MaxHubs))
    , m_model(model)
    , m_random(1)
{
    // Due times, time stamps and elapsedMs() all count from this moment.
    m_clock.start();
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &SimulatedInstrument::deliver);
    // Units per count of a sample. At 0.0025 an input of 10 mV is sent as the count 4000.
    m_receivers[OutputCurrent].factorBits = toBits(0.00025f);
    m_receivers[OutputVoltage].factorBits = toBits(0.0625f);
    for (int id = FirstInput; id <= LastInput; ++id)
        m_receivers[id].factorBits = toBits(0.0025f);
}

SimulatedInstrument::~SimulatedInstrument() = default;

bool SimulatedInstrument::open()
{
    setState(QCanBusDevice::ConnectedState);
    return true;
}

void SimulatedInstrument::close()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Queued replies and running streams end with the connection, so a reopened device does
        // not deliver leftovers. The switches, the transmitter and the receivers' settings stay as
        // they were.
        m_pending.clear();
        for (Receiver& receiver : m_receivers)
            receiver.stream.active = false;
    }
    setState(QCanBusDevice::UnconnectedState);
}

QString SimulatedInstrument::interpretErrorFrame(const QCanBusFrame&)
{
    return QString();
}

bool SimulatedInstrument::writeFrame(const QCanBusFrame& frame)
{
    // Frames turned away by these first checks appear in neither the written nor the refused log,
    // and they use up no refusal from refuseWrites().
    if (state() != QCanBusDevice::ConnectedState)
        return false;
    if (!frame.isValid()) {
        setError(tr("Cannot write invalid QCanBusFrame"), QCanBusDevice::WriteError);
        return false;
    }
    if (frame.hasFlexibleDataRateFormat()) {
        setError(tr("Cannot write CAN FD frame because CAN FD option is not enabled."),
                 QCanBusDevice::WriteError);
        return false;
    }
    bool refuse = false;
    bool signal = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const QCanBusFrame logged = stamped(frame, now());
        // A positive count runs down by one per write, a negative one refuses until it is set
        // anew. With 2, two writes fail and the third goes through.
        if (m_refuse != 0) {
            if (m_refuse > 0)
                --m_refuse;
            refuse = true;
            signal = m_refuseSignals;
            m_refused.append(logged);
        } else {
            m_written.append(logged);
            // Comes before the command is carried out, because a switching has to be judged by the
            // drive that was on when the frame arrived.
            noteSwitching(logged);
            handleCommand(frame);
            // Once the output is driven, an earlier reset at rest no longer counts, and each hub
            // needs a new one.
            if (driving())
                m_resetAtRest.clear();
        }
    }
    if (refuse) {
        if (signal)
            setError(QStringLiteral("No buffer space available"), QCanBusDevice::WriteError);
        return false;
    }
    // Even a reply that is due at once goes through the timer, so readers see it after this write
    // has returned.
    wake();
    emit framesWritten(1);
    return true;
}

qint64 SimulatedInstrument::now() const
{
    return m_clock.nsecsElapsed();
}

QCanBusFrame SimulatedInstrument::stamped(QCanBusFrame frame, qint64 at) const
{
    frame.setTimeStamp(QCanBusFrame::TimeStamp::fromMicroSeconds(at / 1000));
    return frame;
}

// Supply manager, switches and the HLTransceiver exist in each connected hub. Hub 0 adds the lower
// identifiers and, if fitted, the tool board; the other hubs add the LHTransceiver. A command to
// an absent module gets no reply and is not noted as a protocol error.
bool SimulatedInstrument::present(int hub, int id) const
{
    if (hub >= m_hubs)
        return false;
    if (id == Sm::Property::HardwareIdentifier || isSwitch(id) || id == Hardware::HLTransceiver::Property::HardwareIdentifier)
        return true;
    if (hub == 0)
        return id <= Hardware::HLTransceiver::Property::HardwareIdentifier
            || (m_toolBoard && id == Hardware::Board::Property::HardwareIdentifier);
    return id == Hardware::LHTransceiver::Property::HardwareIdentifier;
}

void SimulatedInstrument::protocolError(const QCanBusFrame& frame, const QString& what)
{
    m_protocolErrors.append(frameText(frame) + QLatin1Char(' ') + what);
}

void SimulatedInstrument::schedule(const QCanBusFrame& frame, qint64 due)
{
    Pending pending{due, m_sequence++, frame};
    // Finds the place behind entries with the same due time, so equal times keep the order of
    // scheduling. A new entry due at 5 goes between an older 5 and an 8.
    const auto at = std::upper_bound(m_pending.begin(), m_pending.end(), pending,
                                     [](const Pending& a, const Pending& b) { return a.due < b.due; });
    m_pending.insert(at, pending);
}

void SimulatedInstrument::handleCommand(const QCanBusFrame& frame)
{
    const QByteArray payload = frame.payload();
    if (frame.frameType() != QCanBusFrame::DataFrame || frame.hasExtendedFrameFormat() || payload.isEmpty()) {
        protocolError(frame, QStringLiteral("not a command frame"));
        return;
    }
    const quint32 frameId = frame.frameId();
    const quint8 code = byteAt(payload, 0);
    const bool broadcast = frameId == BroadcastFrameId;
    // A frame identifier is the hub times FrameIdStep plus the module, so division and remainder
    // recover both. The broadcast identifier is taken whole and counted to hub 0.
    const int hub = broadcast ? 0 : int(frameId / Hardware::Hubs::FrameIdStep);
    const int id = broadcast ? int(BroadcastFrameId) : int(frameId % Hardware::Hubs::FrameIdStep);
    if (!broadcast && !present(hub, id))
        return;

    // Taken once per command, before anything changes. A silent module therefore keeps its old
    // state, whereas ReplyLost further down carries the command out and drops just the reply.
    const ReplyFault active = takeFault(hub, id);
    if (active == ReplyFault::Silent)
        return;

    // The receivers' start and stop carry no command identifier and get no reply.
    if (code == Rx::Command::RStart || code == Rx::Command::RStop) {
        if (!broadcast && !isReceiver(id)) {
            protocolError(frame, QStringLiteral("start/stop sent to a module that is no receiver"));
            return;
        }
        // A start holds its code and a 16-bit number of samples, a stop its code alone. The stop
        // is then handled as a start with zero samples.
        const int size = code == Rx::Command::RStart ? 3 : 1;
        if (payload.size() != size) {
            protocolError(frame, QStringLiteral("start/stop of %1 bytes, expected %2").arg(payload.size()).arg(size));
            return;
        }
        const int samples = code == Rx::Command::RStart ? be16(payload, 1) : 0;
        // The broadcast reaches each receiver as a command of its own.
        for (int r = OutputCurrent; r <= LastInput; ++r) {
            // For a broadcast each receiver uses up its own fault, and a silent one goes on with
            // whatever stream it had. For a single receiver the fault was already taken above and
            // must not be counted twice.
            if (broadcast ? takeFault(0, r) != ReplyFault::Silent : r == id)
                startStream(quint8(r), samples);
        }
        return;
    }
    if (broadcast) {
        protocolError(frame, QStringLiteral("command 0x%1 sent to all receivers").arg(code, 2, 16, QLatin1Char('0')));
        return;
    }

    QByteArray reply;
    // answer() stands first so that the command takes effect even when its reply is to be lost.
    if (!answer(frame, quint8(hub), quint8(id), reply) || reply.isEmpty() || active == ReplyFault::ReplyLost)
        reply.clear();
    const qint64 due = now() + qint64(m_faults[faultKey(hub, id)].delayMs) * 1000000;
    if (!reply.isEmpty()) {
        switch (active) {
        case ReplyFault::ExtraByte:
            reply.append('\0');
            break;
        case ReplyFault::MissingByte:
            reply.chop(1);
            break;
        case ReplyFault::WrongCommandIdentifier:
            // The reply stays well formed but belongs to another command: identifier 5 becomes 6,
            // and 255 wraps to 0.
            reply[1] = char(quint8(reply.at(1)) + 1);
            break;
        case ReplyFault::WrongCode:
            reply[0] = char(quint8(reply.at(0)) + 1);
            break;
        default:
            break;
        }
        schedule(QCanBusFrame(frameId, reply), due);
        // Both copies have the same due time and so arrive one directly behind the other.
        if (active == ReplyFault::Duplicate)
            schedule(QCanBusFrame(frameId, reply), due);
    }
    // Triggers work once, and the first match is used up. Sharing the reply's due time, the extra
    // frame follows directly behind the reply, and it is sent even if that reply was lost.
    for (auto it = m_triggers.begin(); it != m_triggers.end(); ++it) {
        if (it->hub == hub && it->hardwareIdentifier == id && it->code == code) {
            schedule(QCanBusFrame(frameId, it->payload), due);
            m_triggers.erase(it);
            break;
        }
    }
}

// Gives the fault for this command and counts it off. With a count of 2, two calls return the
// fault and the second also clears it; a negative count keeps it until it is set anew. The reply
// delay in the same entry is left alone.
SimulatedInstrument::ReplyFault SimulatedInstrument::takeFault(int hub, int id)
{
    Fault& fault = m_faults[faultKey(hub, id)];
    if (fault.fault == ReplyFault::None || fault.count == 0)
        return ReplyFault::None;
    const ReplyFault active = fault.fault;
    if (fault.count > 0 && --fault.count == 0)
        fault.fault = ReplyFault::None;
    return active;
}

bool SimulatedInstrument::answer(const QCanBusFrame& frame, quint8 hub, quint8 id, QByteArray& reply)
{
    const QByteArray payload = frame.payload();
    if (payload.size() < 2) {
        protocolError(frame, QStringLiteral("no command identifier"));
        return false;
    }
    // Lets the general message below be skipped when a handler has already noted a more exact one,
    // so that one bad command yields one entry.
    const int errorsBefore = m_protocolErrors.size();
    const quint8 code = byteAt(payload, 0);
    Command command{*this, frame, hub, id, code, payload.mid(2), reply};
    bool answered = false;
    // Ping and firmware come before the choice by module, since modules without a handler of their
    // own, such as the transceivers, answer them too.
    if (code == Gen::Command::Ping || code == Gen::Command::Firmware)
        answered = answerGeneral(command);
    else if (id == Sm::Property::HardwareIdentifier)
        answered = answerSupplyManager(command);
    else if (id == Tx::Property::HardwareIdentifier)
        answered = answerTransmitter(command);
    else if (id == Tc::Property::HardwareIdentifier)
        answered = answerTransmitterController(command);
    else if (isSwitch(id))
        answered = answerSwitchBlock(command);
    else if (isReceiver(id))
        answered = answerReceiver(command);
    if (!answered && m_protocolErrors.size() == errorsBefore)
        protocolError(frame, QStringLiteral("code or data not understood by this module"));
    return answered;
}

// Handlers call this before they read any data byte; byteAt() and be16() rely on the size having
// been checked here.
bool SimulatedInstrument::Command::expect(int size) const
{
    if (data.size() == size)
        return true;
    instrument.protocolError(frame, QStringLiteral("%1 data bytes, expected %2").arg(data.size()).arg(size));
    return false;
}

bool SimulatedInstrument::Command::replyWith(quint8 message, const QByteArray& bytes)
{
    // A reply is the message code, then the command's own identifier, then the data. That echo is
    // how a sender can match a reply to its command. The result is true so that handlers can chain
    // the call with &&.
    reply = QByteArray(1, char(message)) + frame.payload().at(1) + bytes;
    return true;
}

// Accepts 0 and 1. Any other value leaves the target as it was and makes the command count as not
// understood. The data must hold at least one byte.
bool SimulatedInstrument::Command::flag(bool& target) const
{
    if (byteAt(data, 0) > 1)
        return false;
    target = byteAt(data, 0) != 0;
    return true;
}

// Every module answers these, the tool board too.
bool SimulatedInstrument::answerGeneral(Command& command)
{
    const Hub& state = m_hubState[command.hub];
    if (command.code == Gen::Command::Ping)
        return command.expect(0) && command.replyWith(Gen::Message::RePing);
    const auto found = state.firmware.find(command.id);
    // A module whose version was not set reports 0x0100, sent as the bytes 01 00.
    return command.expect(0) && command.replyWith(Gen::Message::ReFirmware, be(found == state.firmware.end() ? 0x0100 : found->second, 2));
}

bool SimulatedInstrument::answerSupplyManager(Command& command)
{
    const quint8 hub = command.hub;
    const quint8 code = command.code;
    const QByteArray& data = command.data;
    Hub& state = m_hubState[hub];
    switch (code) {
    case Sm::Command::SMExt:
        return command.expect(0) && command.replyWith(Sm::Message::ReSMExt, be(state.external, 2));
    case Sm::Command::SMInt:
        return command.expect(0) && command.replyWith(Sm::Message::ReSMInt, be(state.internal, 2));
    case Sm::Command::SMFuse:
        return command.expect(0) && command.replyWith(Sm::Message::ReSMFuse, be(state.breaker, 1));
    case Sm::Command::SMGetC:
        return command.expect(0) && command.replyWith(Sm::Message::ReSMGetC, be(state.battery, 1));
    case Sm::Command::SMSetC:
        if (!command.expect(1) || !command.flag(state.charging))
            break;
        return command.replyWith(Sm::Message::ReSMSetC);
    case Sm::Command::SMReset:
        if (!command.expect(0))
            break;
        // The reset is done before the reply is queued, so whoever reads the reply already finds
        // the hub in its power-up state.
        powerUp(hub);
        return command.replyWith(Sm::Message::ReSMReset);
    case Sm::Command::SMRead:
        if (!command.expect(1) || byteAt(data, 0) > 1)
            break;
        // There are two registers, 0 and 1; the check above keeps the index within them.
        return command.replyWith(Sm::Message::ReSMRead, be(state.registers[byteAt(data, 0)], 2));
    case Sm::Command::SMWrite:
        if (!command.expect(3) || byteAt(data, 0) > 1)
            break;
        state.registers[byteAt(data, 0)] = be16(data, 1);
        return command.replyWith(Sm::Message::ReSMWrite);
    default:
        break;
    }
    return false;
}

bool SimulatedInstrument::answerTransmitter(Command& command)
{
    const quint8 code = command.code;
    const QByteArray& data = command.data;
    switch (code) {
    case Tx::Command::TSet: {
        if (!command.expect(2))
            break;
        const quint16 index = be16(data, 0);
        // The reply tells whether the index changed: setting 40 twice from a fresh start answers 1
        // and then 0.
        const bool changed = index != m_voltageIndex;
        m_voltageIndex = index;
        return command.replyWith(Tx::Message::ReTSet, be(changed, 1));
    }
    case Tx::Command::TAB:
    case Tx::Command::TBA:
        if (!command.expect(0))
            break;
        m_polarity = code == Tx::Command::TAB ? 1 : -1;
        // From here on the transmitter counts as driving, and TStop does not end that; it takes
        // TDischarge or a power-up. See driving().
        m_discharged = false;
        return command.replyWith(code == Tx::Command::TAB ? Tx::Message::ReTAB : Tx::Message::ReTBA);
    case Tx::Command::TStop:
        if (!command.expect(0))
            break;
        m_polarity = 0;
        return command.replyWith(Tx::Message::ReTStop);
    case Tx::Command::TDischarge:
        if (!command.expect(0))
            break;
        m_polarity = 0;
        m_discharged = true;
        // True with an empty reply means that the command was carried out but stays unanswered, so
        // no protocol error is noted.
        if (!m_dischargeReply)
            return true;
        return command.replyWith(Tx::Message::ReTDischarge);
    case Tx::Command::TRead:
        return command.expect(0) && command.replyWith(Tx::Message::ReTRead, be(m_transmitterRegister, 2));
    case Tx::Command::TWrite:
        if (!command.expect(2))
            break;
        m_transmitterRegister = be16(data, 0);
        return command.replyWith(Tx::Message::ReTWrite);
    default:
        break;
    }
    return false;
}

bool SimulatedInstrument::answerTransmitterController(Command& command)
{
    const quint8 code = command.code;
    switch (code) {
    case Tc::Command::TCSet: {
        // Saved first because flag() overwrites the member, and the reply has to tell whether the
        // state changed.
        const bool before = m_controllerOn;
        if (!command.expect(1) || !command.flag(m_controllerOn))
            break;
        // Switching off takes the polarity away, so a later switch-on gives no output until TCAB
        // or TCBA follows.
        if (!m_controllerOn)
            m_controllerPolarity = 0;
        return command.replyWith(Tc::Message::ReTCSet, be(before != m_controllerOn, 1));
    }
    case Tc::Command::TCAB:
    case Tc::Command::TCBA:
        if (!command.expect(0))
            break;
        m_controllerPolarity = code == Tc::Command::TCAB ? 1 : -1;
        return command.replyWith(code == Tc::Command::TCAB ? Tc::Message::ReTCAB : Tc::Message::ReTCBA);
    case Tc::Command::TCStop:
        if (!command.expect(0))
            break;
        m_controllerPolarity = 0;
        return command.replyWith(Tc::Message::ReTCStop);
    default:
        break;
    }
    return false;
}

// A block holds two pictures of its relays. SCfg and SOff change just the configured one, and
// SApply copies it to the applied one, which the electrical model reads.
bool SimulatedInstrument::answerSwitchBlock(Command& command)
{
    const QCanBusFrame& frame = command.frame;
    const quint8 hub = command.hub;
    const QByteArray& data = command.data;
    const int b = command.id - Sw::Property::HardwareIdentifiers[0];
    Block& block = m_hubState[hub].blocks[b];
    switch (command.code) {
    case Sw::Command::SCfg: {
        if (!command.expect(2))
            break;
        const int row = byteAt(data, 0);
        const int relay = byteAt(data, 1);
        // Each block serves its own range of relays. A relay of a neighbouring block is a protocol
        // error, so a misrouted command shows up in the log.
        if (row >= Rows || relay < Sw::Property::FirstRelays[b] || relay > Sw::Property::LastRelays[b]) {
            protocolError(frame, QStringLiteral("row %1, relay %2 not on this block").arg(row).arg(relay));
            return false;
        }
        block.configured[row][relay] = true;
        return command.replyWith(Sw::Message::ReSCfg);
    }
    case Sw::Command::SOff: {
        if (!command.expect(1))
            break;
        const int row = byteAt(data, 0);
        if (!Sw::Property::Offs[b] || row >= Rows) {
            protocolError(frame, QStringLiteral("row-off of row %1 not accepted by this block").arg(row));
            return false;
        }
        // Numbers every row of every block: hub 1, block 3, row 2 gives 7 * Rows + 2. An ignored
        // row-off is still acknowledged, so the fault shows in the measured values and not in the
        // replies.
        const int rowOff = (hub * 4 + b) * Rows + row;
        if (std::find(m_ignoredRowOffs.begin(), m_ignoredRowOffs.end(), rowOff) == m_ignoredRowOffs.end())
            block.configuredOff[row] = true;
        return command.replyWith(Sw::Message::ReSOff);
    }
    case Sw::Command::SApply:
        if (!command.expect(0))
            break;
        // The configuration is copied and not cleared, so the next SCfg adds to it and relays stay
        // closed until a reset.
        block.applied = block.configured;
        block.appliedOff = block.configuredOff;
        // The copy has just overwritten the stuck relays, so they have to be forced again after
        // every change of the applied state.
        holdStuckRelays();
        return command.replyWith(Sw::Message::ReSApply);
    case Sw::Command::SReset:
        if (!command.expect(0))
            break;
        block = Block();
        holdStuckRelays();
        return command.replyWith(Sw::Message::ReSReset);
    default:
        break;
    }
    return false;
}

bool SimulatedInstrument::answerReceiver(Command& command)
{
    const quint8 id = command.id;
    const QByteArray& data = command.data;
    Receiver& receiver = m_receivers[id];
    switch (command.code) {
    case Rx::Command::RSet:
        if (!command.expect(1) || !command.flag(receiver.on))
            break;
        // Switching a receiver off ends its stream. Switching it on again does not resume the
        // stream; that takes a new start command.
        if (!receiver.on)
            receiver.stream.active = false;
        return command.replyWith(Rx::Message::ReRSet);
    case Rx::Command::ROff:
        if (!command.expect(1) || !command.flag(receiver.off))
            break;
        if (receiver.off)
            receiver.stream.active = false;
        return command.replyWith(Rx::Message::ReROff);
    case Rx::Command::RRate: {
        if (!command.expect(1) || byteAt(data, 0) > 2)
            break;
        const bool changed = receiver.rate != byteAt(data, 0);
        // A running stream keeps its pace, because startStream() copies the period when it starts.
        receiver.rate = byteAt(data, 0);
        return command.replyWith(Rx::Message::ReRRate, be(changed, 1));
    }
    case Rx::Command::RSwap:
        if (!command.expect(1) || !command.flag(receiver.swapped))
            break;
        // A stuck swap accepts the command and replies as usual, but the receiver keeps the stuck
        // position. The entry is looked up with count() first because the index operator would add
        // one.
        if (m_stuckSwaps.count(id) != 0)
            receiver.swapped = m_stuckSwaps[id];
        return command.replyWith(Rx::Message::ReRSwap);
    case Rx::Command::RRead:
        return command.expect(0) && command.replyWith(Rx::Message::ReRRead, be(receiver.factorBits, 4));
    case Rx::Command::RWrite:
        if (!command.expect(4))
            break;
        receiver.factorBits = quint32(be16(data, 0)) << 16 | be16(data, 2);
        return command.replyWith(Rx::Message::ReRWrite);
    default:
        break;
    }
    return false;
}

void SimulatedInstrument::startStream(quint8 id, int samples)
{
    Receiver& receiver = m_receivers[id];
    // The old stream is dropped in every case. Zero samples therefore mean stop, and a second
    // start begins counting from zero. A receiver that is not on, or is set off, stays quiet
    // without a protocol error.
    receiver.stream = Stream();
    if (samples > 0 && receiver.on && !receiver.off) {
        receiver.stream.active = true;
        receiver.stream.start = now();
        receiver.stream.period = period(receiver.rate);
        receiver.stream.total = samples;
    }
}

void SimulatedInstrument::stopOutput(int hub)
{
    // Transmitter and controller belong to hub 0, so losing the supply of another hub leaves the
    // output running.
    if (hub != 0)
        return;
    m_polarity = 0;
    m_controllerPolarity = 0;
}

bool SimulatedInstrument::drivesOutputLoad() const
{
    // The fixed load stands in for the ground just while row 0 has no A electrode connected. As
    // soon as one is, the model takes over again.
    return m_outputLoad > 0.0 && !line(0, true).connected;
}

// The output voltage lies evenly about zero: at 1000 mV the first relay of the load is at +500 and
// the second at -500. Other electrodes are at 0.
double SimulatedInstrument::outputLoadPotential(const HubElectrode& electrode) const
{
    if (electrode == HubElectrode(0, m_outputLoadFirst))
        return outputVoltageNow() / 2.0;
    if (electrode == HubElectrode(0, m_outputLoadSecond))
        return -outputVoltageNow() / 2.0;
    return 0.0;
}

// Forces the applied state only, so relay() still shows what was commanded when asked for the
// configured one. If a relay was entered twice, the later entry wins.
void SimulatedInstrument::holdStuckRelays()
{
    for (const StuckRelay& stuck : m_stuckRelays) {
        for (int b = 0; b < 4; ++b) {
            if (stuck.relay >= Sw::Property::FirstRelays[b] && stuck.relay <= Sw::Property::LastRelays[b])
                m_hubState[stuck.hub].blocks[b].applied[stuck.row][stuck.relay] = stuck.closed;
        }
    }
}

// Clears what a loss of power would clear. Registers, firmware versions and calibration factors
// survive, the latter by being carried over the reset of each receiver.
void SimulatedInstrument::powerUp(int hub)
{
    Hub& state = m_hubState[hub];
    state.charging = false;
    state.blocks = {};
    holdStuckRelays();
    if (hub != 0)
        return;
    m_voltageIndex = 0;
    m_polarity = 0;
    // A fresh transmitter counts as discharged, so driving() is false until a polarity is set.
    m_discharged = true;
    m_controllerOn = false;
    m_controllerPolarity = 0;
    for (Receiver& receiver : m_receivers) {
        const quint32 bits = receiver.factorBits;
        receiver = Receiver();
        receiver.factorBits = bits;
    }
}

// Finds the electrode on one side of a row. The lowest closed relay serves A or M and the highest
// B or N: with relays 3 and 10 closed, `am` gives 3 and the other side 10. The first hub that has
// a closed relay in the row is used.
SimulatedInstrument::Line SimulatedInstrument::line(int row, bool am) const
{
    for (int hub = 0; hub < m_hubs; ++hub) {
        const Hub& state = m_hubState[hub];
        // The first block cuts off the A or M side of a row, the last block the B or N side. A
        // side that is off in one hub may still be connected through the next.
        const bool off = am ? state.blocks[0].appliedOff[row] : state.blocks[3].appliedOff[row];
        if (off)
            continue;
        int lowest = -1;
        int highest = -1;
        for (int b = 0; b < 4; ++b) {
            for (int relay = Sw::Property::FirstRelays[b]; relay <= Sw::Property::LastRelays[b]; ++relay) {
                // A relay with a broken conductor counts as open, so the next closed relay can
                // take its place as lowest or highest.
                if (!state.blocks[b].applied[row][relay] || m_broken.count(hub * Relays + relay) != 0)
                    continue;
                if (lowest < 0)
                    lowest = relay;
                // Blocks and relays are passed in rising order, so the last hit is the highest.
                highest = relay;
            }
        }
        if (lowest >= 0)
            return Line{true, HubElectrode(quint8(hub), quint8(am ? lowest : highest))};
    }
    return Line();
}

// The transmitter comes before the controller when both have a polarity. A voltage set by the test
// replaces the one from the index, which otherwise grows in proportion: half of MaxVoltageIndex
// gives half of MaxVoltage.
double SimulatedInstrument::outputVoltageNow() const
{
    if (m_polarity != 0) {
        if (m_transmitterVoltage > 0.0)
            return m_polarity * m_transmitterVoltage;
        const double index = std::min<int>(m_voltageIndex, Tx::Property::MaxVoltageIndex);
        return m_polarity * index / Tx::Property::MaxVoltageIndex * double(Tx::Limit::MaxVoltage);
    }
    if (m_controllerOn && m_controllerPolarity != 0)
        return m_controllerPolarity * m_externalVoltage;
    return 0.0;
}

double SimulatedInstrument::outputCurrentNow() const
{
    const double voltage = outputVoltageNow();
    if (drivesOutputLoad())
        return voltage / m_outputLoad;
    const Line a = line(0, true);
    const Line b = line(0, false);
    // With no A electrode the extension plug closes the circuit, its resistors in series. 1000 mV
    // across 10 and 40 ohm give 20 mA.
    if (voltage != 0.0 && !a.connected && !m_plug.isEmpty())
        return voltage / std::accumulate(m_plug.cbegin(), m_plug.cend(), 0.0);
    if (voltage == 0.0 || !a.connected || !b.connected)
        return 0.0;
    double resistance = m_model.loadResistance(a.electrode, b.electrode);
    if (a.electrode.hub() == b.electrode.hub()) {
        // Leaks are stored with the lower relay first. That fits here because A is the lowest
        // closed relay of its row and B the highest.
        const int hub = a.electrode.hub() * Relays;
        const auto leak = m_leaks.find(std::make_pair(hub + a.electrode.electrode(), hub + b.electrode.electrode()));
        // The leak lies parallel to the ground: 100 ohm beside 100 ohm leaves 50.
        if (leak != m_leaks.end())
            resistance = resistance * leak->second / (resistance + leak->second);
    }
    // Without resistance the current is infinite with the sign of the voltage; sample() turns it
    // into a count at the limit.
    if (resistance <= 0.0)
        return voltage > 0 ? HUGE_VAL : -HUGE_VAL;
    return voltage / resistance;
}

double SimulatedInstrument::inputVoltageAt(int channel, qint64 at) const
{
    // Even channels measure within a row, odd ones from the end of that row to the start of the
    // next. Channel 0 takes M and N from row 1, channel 1 runs from N of row 1 to M of row 2, and
    // channel 2 lies within row 2.
    const int k = channel / 2;
    const Line m = channel % 2 == 0 ? line(k + 1, true) : line(k + 1, false);
    const Line n = channel % 2 == 0 ? line(k + 1, false) : line(k + 2, true);
    if (drivesOutputLoad() && m.connected && n.connected)
        return outputLoadPotential(m.electrode) - outputLoadPotential(n.electrode);
    if (!m.connected || !n.connected)
        return m_plug.isEmpty() || line(0, true).connected ? 0.0 : outputCurrentNow() * m_plug.value(channel);
    const double seconds = double(at) / 1e9;
    const double current = outputCurrentNow();
    // Without a finite current the electrodes still differ by their self-potentials, so the
    // reading need not be zero.
    if (current == 0.0 || !std::isfinite(current))
        return m_model.selfPotential(m.electrode, seconds) - m_model.selfPotential(n.electrode, seconds);
    return m_model.potentialDifference(line(0, true).electrode, line(0, false).electrode, current, m.electrode,
                                       n.electrode, seconds);
}

double SimulatedInstrument::physicalValue(quint8 id, qint64 at)
{
    double value;
    // Without the tool board this receiver sees half of the current, whereas outputCurrent() gives
    // the whole.
    if (id == OutputCurrent)
        value = m_toolBoard ? outputCurrentNow() : outputCurrentNow() / 2.0;
    else if (id == OutputVoltage)
        value = outputVoltageNow();
    else {
        value = inputVoltageAt(id - FirstInput, at);
        if (m_noise > 0.0)
            value += std::normal_distribution<double>(0.0, m_noise)(m_random);
    }
    // The swap comes last, so it also turns the sign of the noise.
    return m_receivers[id].swapped ? -value : value;
}

QCanBusFrame SimulatedInstrument::sample(quint8 id, qint64 at)
{
    const double factor = fromBits(m_receivers[id].factorBits);
    qint32 count = 0;
    // A factor that is zero or not finite cannot be divided by; the sample then carries the count
    // 0.
    if (std::isfinite(factor) && factor != 0.0) {
        // Counts beyond the range stop at its limits, infinite ones included. A value that is no
        // number fails all three tests and stays 0.
        const double counts = std::round(physicalValue(id, at) / factor);
        if (counts >= MaxCount)
            count = MaxCount;
        else if (counts <= MinCount)
            count = MinCount;
        else if (std::isfinite(counts))
            count = qint32(counts);
    }
    QByteArray payload(1, char(Rx::Message::RSample));
    // Masking keeps the two's complement form: -1 is sent as FF FF FF.
    payload.append(be(quint32(count) & 0xFFFFFF, 3));
    return QCanBusFrame(id, payload);
}

// A QTimer has to be started in its own thread, so a call from another thread is passed on through
// the event queue.
void SimulatedInstrument::wake()
{
    if (QThread::currentThread() == thread())
        arm();
    else
        QMetaObject::invokeMethod(this, [this] { arm(); }, Qt::QueuedConnection);
}

// Sets the timer for the earliest event, be it a queued frame or the next sample of a stream. Each
// change that may bring an event forward has to lead here through wake().
void SimulatedInstrument::arm()
{
    qint64 next = -1;
    qint64 at;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        at = now();
        if (!m_pending.empty())
            next = m_pending.front().due;
        for (const Receiver& receiver : m_receivers) {
            if (!receiver.stream.active)
                continue;
            const Stream& s = receiver.stream;
            // The first sample comes one period after the start: at rate 2 the samples fall due
            // after 2, 4 and 6 ms. In fast mode they are due from the start.
            const qint64 due = m_fast ? s.start : s.start + (s.sent + 1) * s.period;
            if (next < 0 || due < next)
                next = due;
        }
    }
    if (next < 0) {
        m_timer->stop();
        return;
    }
    // Rounded up to whole milliseconds, because a timer that fired before the due time would find
    // nothing to send and be set again at once.
    const qint64 wait = std::max<qint64>(0, (next - at + 999999) / 1000000);
    m_timer->start(int(wait));
}

void SimulatedInstrument::deliver()
{
    struct Item
    {
        qint64 due;
        QCanBusFrame frame;
    };
    std::vector<Item> items;
    QVector<QCanBusFrame> frames;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const qint64 at = now();
        auto end = m_pending.begin();
        // The queue is sorted by due time, so the due entries are exactly those at its front.
        while (end != m_pending.end() && end->due <= at) {
            items.push_back(Item{end->due, end->frame});
            ++end;
        }
        m_pending.erase(m_pending.begin(), end);
        for (int id = OutputCurrent; id <= LastInput; ++id) {
            Stream& s = m_receivers[id].stream;
            // Catches up on every sample that fell due since the last call. Times are reckoned
            // from the start of the stream, so a late timer does not shift later samples; in fast
            // mode the whole stream goes out here.
            while (s.active) {
                const qint64 due = m_fast ? s.start : s.start + (s.sent + 1) * s.period;
                if (due > at)
                    break;
                items.push_back(Item{due, sample(quint8(id), due)});
                if (++s.sent == s.total)
                    s.active = false;
            }
        }
        // Being stable, the sort keeps queued frames ahead of samples with the same due time, and
        // samples of different receivers in the order of their identifiers.
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.due < b.due; });
        for (const Item& item : items) {
            // The stamp is the time of delivery, not the due time, so frames of one batch share
            // it.
            const QCanBusFrame frame = stamped(item.frame, at);
            m_sent.append(frame);
            frames.append(frame);
        }
    }
    // The lock is released by now because readers may write their next command from within this
    // call, and writeFrame() takes the same lock.
    if (!frames.isEmpty() && state() == QCanBusDevice::ConnectedState)
        enqueueReceivedFrames(frames);
    arm();
}

// ---- configuration ----

void SimulatedInstrument::setHubs(int hubs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hubs = std::clamp(hubs, 1, MaxHubs);
}

int SimulatedInstrument::hubs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hubs;
}

void SimulatedInstrument::setModel(const HalfSpaceModel& model)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_model = model;
}

HalfSpaceModel SimulatedInstrument::model() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model;
}

void SimulatedInstrument::setToolBoard(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_toolBoard = on;
}

void SimulatedInstrument::setFastSampling(bool on)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fast = on;
    }
    // The timer may still be set for the next regular sample; setting it anew lets a running
    // stream finish without that wait.
    wake();
}

void SimulatedInstrument::setSupply(quint8 hub, quint16 externalMv, quint16 internalMv, bool circuitBreaker,
                                    bool batteryCharge)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Hub& state = m_hubState.at(hub);
    state.external = externalMv;
    state.internal = internalMv;
    state.breaker = circuitBreaker;
    state.battery = batteryCharge;
}

void SimulatedInstrument::setFirmware(quint8 hub, quint8 hardwareIdentifier, quint16 version)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hubState.at(hub).firmware[hardwareIdentifier] = version;
}

void SimulatedInstrument::setCalibrationFactor(quint8 hardwareIdentifier, float factor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_receivers.at(hardwareIdentifier).factorBits = toBits(factor);
}

float SimulatedInstrument::calibrationFactor(quint8 hardwareIdentifier) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return fromBits(m_receivers.at(hardwareIdentifier).factorBits);
}

void SimulatedInstrument::setExternalTransmitterVoltage(double mV)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_externalVoltage = mV;
}

void SimulatedInstrument::setTransmitterVoltage(double mV)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A value of zero or below hands the voltage back to the index set by TSet.
    m_transmitterVoltage = mV;
}

void SimulatedInstrument::setInputNoise(double mvRms, quint32 seed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_noise = mvRms;
    // Seeding here makes the noise after this call depend on the seed alone.
    m_random.seed(seed);
}

void SimulatedInstrument::setDischargeReply(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dischargeReply = on;
}

// ---- laboratory fixtures ----

void SimulatedInstrument::setBrokenConductor(quint8 hub, quint8 relay, bool broken)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (broken)
        m_broken.insert(hub * Relays + relay);
    else
        m_broken.erase(hub * Relays + relay);
}

void SimulatedInstrument::setLeak(quint8 hub, quint8 firstRelay, quint8 secondRelay, double ohm)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A is the lower relay of row 0, B the higher.
    const int low = hub * Relays + std::min(firstRelay, secondRelay);
    const int high = hub * Relays + std::max(firstRelay, secondRelay);
    // Relays 12 and 5 are stored as the pair 5 and 12, the order in which outputCurrentNow() looks
    // them up. A second call for the same pair replaces the resistance.
    m_leaks[std::make_pair(low, high)] = ohm;
}

void SimulatedInstrument::setExtensionPlug(const QVector<double>& channelOhm)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_plug = channelOhm;
}

// ---- faults ----

void SimulatedInstrument::setReplyFault(quint8 hub, quint8 hardwareIdentifier, ReplyFault fault, int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Fault& entry = m_faults[faultKey(hub, hardwareIdentifier)];
    // A count of 0 removes the fault, and a negative one makes it last.
    entry.fault = count == 0 ? ReplyFault::None : fault;
    entry.count = count;
}

void SimulatedInstrument::setReplyDelay(quint8 hub, quint8 hardwareIdentifier, int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults[faultKey(hub, hardwareIdentifier)].delayMs = std::max(0, ms);
}

void SimulatedInstrument::setStuckRelay(quint8 hub, int row, int relay, bool closed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stuckRelays.push_back(StuckRelay{hub, row, relay, closed});
    // Takes hold at once, without waiting for the next SApply.
    holdStuckRelays();
}

void SimulatedInstrument::setRowOffIgnored(quint8 hub, quint8 switchIdentifier, int row)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Has to number the rows exactly as answerSwitchBlock() does, or the row-off would not be
    // recognised there.
    m_ignoredRowOffs.push_back((hub * 4 + switchIdentifier - Sw::Property::HardwareIdentifiers[0]) * Rows + row);
}

void SimulatedInstrument::setSwapStuck(quint8 hardwareIdentifier, bool swapped)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stuckSwaps[hardwareIdentifier] = swapped;
    m_receivers.at(hardwareIdentifier).swapped = swapped;
}

void SimulatedInstrument::setOutputLoad(double ohm, quint8 firstRelay, quint8 secondRelay)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outputLoad = ohm > 0.0 ? ohm : 0.0;
    m_outputLoadFirst = firstRelay;
    m_outputLoadSecond = secondRelay;
}

void SimulatedInstrument::sendUnsolicited(quint8 hub, quint8 hardwareIdentifier, const QByteArray& payload)
{
    sendFrame(QCanBusFrame(quint32(hub) * Hardware::Hubs::FrameIdStep + hardwareIdentifier, payload));
}

// Gives -1 for a frame that is no broadcast start, so that a start with 0 samples can be told
// apart. The bytes 01 F4 after the code mean 500.
int SimulatedInstrument::startedSamples(const QCanBusFrame& frame)
{
    const QByteArray payload = frame.payload();
    if (frame.frameId() != Rx::Property::BroadcastHardwareIdentifier || payload.size() != 3
        || quint8(payload.at(0)) != Rx::Command::RStart)
        return -1;
    return quint8(payload.at(1)) << 8 | quint8(payload.at(2));
}

void SimulatedInstrument::sendSamples(quint8 receiver, qint32 count, int samples)
{
    // Built like the frames of a real stream but sent whatever the receiver's state. The count is
    // cut to 24 bits here and not held at the limits.
    const QByteArray sample = QByteArray(1, char(Rx::Message::RSample)) + be(quint32(count) & 0xFFFFFF, 3);
    for (int k = 0; k < samples; ++k)
        sendUnsolicited(0, receiver, sample);
}

void SimulatedInstrument::sendFrame(const QCanBusFrame& frame)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        schedule(frame, now());
    }
    wake();
}

void SimulatedInstrument::sendSupplyManagerOff(quint8 reason, quint8 hub)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The output stops before the message goes out, so a reader of the message finds it
        // already off. The inner block releases the lock first, since sendFrame() takes it again.
        stopOutput(hub);
    }
    sendUnsolicited(hub, Sm::Property::HardwareIdentifier, QByteArray(1, char(Sm::Message::SMOff)) + char(reason));
}

void SimulatedInstrument::sendTransmitterOff(quint8 reason)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_discharged is left alone, so after this message the transmitter still counts as
        // driving until it is discharged.
        m_polarity = 0;
    }
    sendUnsolicited(0, Tx::Property::HardwareIdentifier, QByteArray(1, char(Tx::Message::TOff)) + char(reason));
}

void SimulatedInstrument::sendTransmitterControllerOff(quint8 reason)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_controllerPolarity = 0;
    }
    sendUnsolicited(0, Tc::Property::HardwareIdentifier, QByteArray(1, char(Tc::Message::TCOff)) + char(reason));
}

void SimulatedInstrument::sendAfter(quint8 hub, quint8 hardwareIdentifier, quint8 code, const QByteArray& payload)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_triggers.push_back(Trigger{hub, hardwareIdentifier, code, payload});
}

void SimulatedInstrument::raiseError(QCanBusDevice::CanBusError error, const QString& text)
{
    // setError() emits a signal, which is kept to the device's own thread; from another thread the
    // error arrives later, through the event loop.
    if (QThread::currentThread() == thread())
        setError(text, error);
    else
        QMetaObject::invokeMethod(this, [this, error, text] { setError(text, error); }, Qt::QueuedConnection);
}

void SimulatedInstrument::refuseWrites(int count, bool signalError)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refuse = count;
    m_refuseSignals = signalError;
}

// ---- log ----

QList<QCanBusFrame> SimulatedInstrument::written() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

QList<QCanBusFrame> SimulatedInstrument::sent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

QList<QCanBusFrame> SimulatedInstrument::refused() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refused;
}

QStringList SimulatedInstrument::protocolErrors() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_protocolErrors;
}

// Forgets the records of switching as well as the frames. Module states, faults and waiting
// triggers stay.
void SimulatedInstrument::clearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_written.clear();
    m_sent.clear();
    m_refused.clear();
    m_protocolErrors.clear();
    m_underDrive.clear();
    m_resetAtRest.clear();
}

bool SimulatedInstrument::driving() const
{
    // A stopped transmitter still counts until TDischarge, as its output may hold charge; for the
    // controller the polarity alone decides.
    return !m_discharged || m_controllerPolarity != 0;
}

void SimulatedInstrument::noteSwitching(const QCanBusFrame& frame)
{
    const int hub = int(frame.frameId()) / Hardware::Hubs::FrameIdStep;
    if (!isSwitch(int(frame.frameId()) % Hardware::Hubs::FrameIdStep))
        return;
    // Any frame to a switch block counts here, not just those that move a relay. A reset is noted
    // as made at rest if nothing was driving when it arrived.
    if (driving())
        m_underDrive.append(frame);
    else if (!frame.payload().isEmpty() && quint8(frame.payload().at(0)) == Sw::Command::SReset)
        m_resetAtRest.insert(hub);
}

QList<QCanBusFrame> SimulatedInstrument::switchedUnderDrive(quint8 hub) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<QCanBusFrame> frames;
    for (const QCanBusFrame& frame : m_underDrive) {
        if (int(frame.frameId()) / Hardware::Hubs::FrameIdStep == hub)
            frames.append(frame);
    }
    return frames;
}

bool SimulatedInstrument::resetAtRest(quint8 hub) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_resetAtRest.count(hub) != 0;
}

double SimulatedInstrument::elapsedMs() const
{
    return double(now()) / 1e6;
}

bool SimulatedInstrument::waitForWritten(int count, int timeoutMs)
{
    // Runs the event loop while it waits, so replies and samples keep arriving meanwhile. The
    // count starts from the last clearLog().
    return QTest::qWaitFor([&] { return written().size() >= count; }, timeoutMs);
}

// ---- state ----

bool SimulatedInstrument::relay(quint8 hub, int row, int relay, bool applied) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Looks for the block that serves the relay; a relay outside every block's range reads as
    // open.
    for (int b = 0; b < 4; ++b) {
        if (relay >= Sw::Property::FirstRelays[b] && relay <= Sw::Property::LastRelays[b]) {
            const Block& block = m_hubState.at(hub).blocks[b];
            return (applied ? block.applied : block.configured).at(row).at(relay);
        }
    }
    return false;
}

bool SimulatedInstrument::rowOff(quint8 hub, quint8 switchIdentifier, int row, bool applied) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Block& block = m_hubState.at(hub).blocks.at(switchIdentifier - Sw::Property::HardwareIdentifiers[0]);
    return (applied ? block.appliedOff : block.configuredOff).at(row);
}

quint16 SimulatedInstrument::voltageIndex() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_voltageIndex;
}

int SimulatedInstrument::transmitterPolarity() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_polarity;
}

bool SimulatedInstrument::transmitterDischarged() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_discharged;
}

bool SimulatedInstrument::controllerOn() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_controllerOn;
}

int SimulatedInstrument::controllerPolarity() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_controllerPolarity;
}

bool SimulatedInstrument::receiverOn(quint8 hardwareIdentifier) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_receivers.at(hardwareIdentifier).on;
}

bool SimulatedInstrument::receiverOff(quint8 hardwareIdentifier) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_receivers.at(hardwareIdentifier).off;
}

quint8 SimulatedInstrument::receiverRate(quint8 hardwareIdentifier) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_receivers.at(hardwareIdentifier).rate;
}

bool SimulatedInstrument::receiverSwapped(quint8 hardwareIdentifier) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_receivers.at(hardwareIdentifier).swapped;
}

bool SimulatedInstrument::charging(quint8 hub) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hubState.at(hub).charging;
}

bool SimulatedInstrument::streaming() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_receivers.begin(), m_receivers.end(),
                       [](const Receiver& receiver) { return receiver.stream.active; });
}

double SimulatedInstrument::outputCurrent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return outputCurrentNow();
}

double SimulatedInstrument::outputVoltage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return outputVoltageNow();
}

double SimulatedInstrument::inputVoltage(int channel) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The plain value at the input, without the noise, the swap and the rounding that a sample
    // goes through.
    return inputVoltageAt(channel, now());
}
