/*
 * Turns each device operation into a command frame and, where one is expected, a wait for its
 * reply. Most operations go through request, which fails when the reply is missing, or
 * softRequest, which only reports the absence; both draw a fresh command identifier in send so
 * that the reply can be told from older ones. Operations on a set of devices run one device after
 * another and stop at the first failure. Measuring differs: rxStart broadcasts without an
 * identifier, and rxGet then collects the receivers' samples from the shared frame buffer, so no
 * other wait may run in between, as it would swallow them.
 */
#include "UsualThread.h"

#include "Assistant.h"
#include "Bytes.h"
#include "Factors.h"
#include "Hardware.h"
#include "ReceiversData.h"
#include "Sensors.h"
#include "ShortCircuit.h"
#include "Support.h"
#include "ToolBoard.h"

#include <QElapsedTimer>

#include <atomic>

namespace {

constexpr quint8 SupplyManager = Hardware::SupplyManager::Property::HardwareIdentifier;
constexpr quint8 Transmitter = Hardware::Transmitter::Property::HardwareIdentifier;
constexpr quint8 TransmitterController = Hardware::TransmitterController::Property::HardwareIdentifier;
constexpr quint8 Broadcast = Hardware::Receiver::Property::BroadcastHardwareIdentifier;
constexpr quint16 SoftTimeout = Hardware::Property::SoftTimeout;
constexpr quint16 PulseTimeout = Hardware::Property::PulseTimeout;
constexpr quint16 WriteTimeout = Hardware::Property::WriteTimeout;

// Runs the operation for every identifier of the set, stopping at the first failure.
template <typename Operation>
bool forEach(const QSet<quint8>& hardwareIdentifiers, Operation operation)
{
    // An empty set succeeds. QSet has no fixed order, so when several devices would fail, which of
    // them ends up in the error text may vary.
    for (const quint8 hardwareIdentifier : hardwareIdentifiers)
        if (!operation(hardwareIdentifier))
            return false;
    return true;
}

} // namespace

UsualThread::UsualThread(QObject* parent)
    : Thread(parent)
{
    // The base class fences only its own signals; those declared here must be added before anyone
    // else connects to them, as direct slots run in connection order.
    fenceSignal(SIGNAL(s_report(Report*)));
    fenceSignal(SIGNAL(s_error(QString)));
}

UsualThread::~UsualThread() = default;

quint8 UsualThread::newCommandIdentifier() const
{
    // Shared by every task thread, abandoned ones included, which may draw
    // at the same moment: the step is one atomic exchange.
    static std::atomic<quint8> commandIdentifier{0};
    // Counts up by one and wraps from 255 to 0; the value reserved as CrashCommandIdentifier is
    // replaced by 0. When another thread drew first, the failed exchange reloads current and the
    // loop computes next again, so two threads never take the same step.
    quint8 current = commandIdentifier.load();
    quint8 next;
    do {
        next = quint8(current + 1);
        if (next == Hardware::Property::CrashCommandIdentifier)
            next = 0;
    } while (!commandIdentifier.compare_exchange_weak(current, next));
    return next;
}

// The result is true in every case, so a pause can stand in an && chain between operations that
// may fail.
bool UsualThread::delay(quint16 ms)
{
    QThread::msleep(ms);
    return true;
}

bool UsualThread::send(quint8 hub, quint8 hardwareIdentifier, quint8 command, const QByteArray& data,
                       quint8& commandIdentifier)
{
    // Handed back to the caller, who needs it to wait for the matching reply.
    commandIdentifier = newCommandIdentifier();
    return sendCommand(hub, hardwareIdentifier, command, commandIdentifier, data);
}

// The size of reply on entry is the number of data bytes the answer must have; an answer of
// another length is not accepted and ends in a timeout. If the write fails, no wait is made and
// m_error keeps the text of the write.
bool UsualThread::request(quint8 hub, quint8 hardwareIdentifier, quint8 command, const QByteArray& data,
                          quint8 message, quint16 timeOut, QByteArray& reply)
{
    quint8 commandIdentifier;
    return send(hub, hardwareIdentifier, command, data, commandIdentifier)
           && waitMessage(hub, hardwareIdentifier, message, commandIdentifier, timeOut, reply);
}

bool UsualThread::request(quint8 hub, quint8 hardwareIdentifier, quint8 command, const QByteArray& data,
                          quint8 message, quint16 timeOut)
{
    // Empty on purpose: only an answer without data bytes fits.
    QByteArray reply;
    return request(hub, hardwareIdentifier, command, data, message, timeOut, reply);
}

// False only when the frame could not be written. A missing answer still returns true, with
// responded false and reply as the caller filled it, so look at responded before using reply.
bool UsualThread::softRequest(quint8 hub, quint8 hardwareIdentifier, quint8 command, const QByteArray& data,
                              quint8 message, QByteArray& reply, bool& responded)
{
    quint8 commandIdentifier;
    if (!send(hub, hardwareIdentifier, command, data, commandIdentifier))
        return false;
    // waitMessage sets m_error on a timeout. Here a timeout is no failure, so the former text is
    // put back; otherwise the task would seem to have failed.
    const QString error = m_error;
    responded = waitMessage(hub, hardwareIdentifier, message, commandIdentifier, SoftTimeout, reply);
    m_error = error;
    return true;
}

bool UsualThread::requestFlag(quint8 hub, quint8 hardwareIdentifier, quint8 command, const QByteArray& data,
                              quint8 message, bool& flag)
{
    // One data byte is expected, and any value but zero counts as true. On failure flag keeps the
    // caller's value.
    QByteArray reply(1, char(0));
    if (!request(hub, hardwareIdentifier, command, data, message, SoftTimeout, reply))
        return false;
    flag = Bytes::at(reply, 0) != 0;
    return true;
}

// General ---------------------------------------------------------------------

bool UsualThread::hardResponse(quint8 hub, quint8 hardwareIdentifier)
{
    quint8 commandIdentifier;
    if (!send(hub, hardwareIdentifier, Hardware::General::Command::Ping, QByteArray(), commandIdentifier))
        return false;
    if (waitMessage(hub, hardwareIdentifier, Hardware::General::Message::RePing, commandIdentifier, SoftTimeout))
        return true;
    // Replaces the general timeout text of waitMessage with one that says the device is silent. A
    // failed write returned earlier and keeps its own text.
    m_error = Hardware::ServerSide::Error::DeviceDoesNotRespond() + QLatin1Char('\n')
              + QStringLiteral("UsualThread::hardResponse, hub == %1, hardwareIdentifier == 0x%2, "
                               "commandIdentifier == 0x%3, !waitMessage(hub, hardwareIdentifier, "
                               "Hardware::General::Message::RePing, commandIdentifier, "
                               "Hardware::Property::SoftTimeout)")
                    .arg(QString::number(hub), Bytes::hex(hardwareIdentifier, 2), Bytes::hex(commandIdentifier, 2))
              + QLatin1Char('\n') + Hardware::DeviceInfo::longName(hub, hardwareIdentifier);
    return false;
}

// Pings like hardResponse, but silence is a valid outcome: the result is false only for a failed
// write.
bool UsualThread::softResponse(quint8 hub, quint8 hardwareIdentifier, bool& responded)
{
    QByteArray reply;
    return softRequest(hub, hardwareIdentifier, Hardware::General::Command::Ping, QByteArray(),
                       Hardware::General::Message::RePing, reply, responded);
}

bool UsualThread::info(quint8 hub, quint8 hardwareIdentifier, quint16& firmware)
{
    // Two bytes make the expected answer exactly one word; firmware is set only when it came.
    QByteArray reply(2, char(0));
    if (!request(hub, hardwareIdentifier, Hardware::General::Command::Firmware, QByteArray(),
                 Hardware::General::Message::ReFirmware, SoftTimeout, reply))
        return false;
    firmware = Bytes::toWord(reply);
    return true;
}

bool UsualThread::hardResponse(quint8 hub, const QSet<quint8>& hardwareIdentifiers)
{
    return forEach(hardwareIdentifiers, [&](quint8 id) { return hardResponse(hub, id); });
}

bool UsualThread::softResponse(quint8 hub, const QSet<quint8>& hardwareIdentifiers, QSet<quint8>& responding)
{
    // Cleared first so that no device of an earlier call remains. After a failed write the set
    // holds just the devices that answered before it.
    responding.clear();
    return forEach(hardwareIdentifiers, [&](quint8 id) {
        bool responded = false;
        if (!softResponse(hub, id, responded))
            return false;
        if (responded)
            responding.insert(id);
        return true;
    });
}

// Supply manager --------------------------------------------------------------

bool UsualThread::smCharge(quint8 hub, bool on)
{
    // The answer is awaited but its absence is ignored: responded is not looked at, so only a
    // failed write makes this false.
    QByteArray reply;
    bool responded = false;
    return softRequest(hub, SupplyManager, Hardware::SupplyManager::Command::SMSetC, Bytes::flag(on),
                       Hardware::SupplyManager::Message::ReSMSetC, reply, responded);
}

bool UsualThread::smReset(quint8 hub)
{
    return request(hub, SupplyManager, Hardware::SupplyManager::Command::SMReset, QByteArray(),
                   Hardware::SupplyManager::Message::ReSMReset, SoftTimeout);
}

// Runs three queries, and a fourth for hub 0, passing each value to Sensors as soon as it is
// known. A failure midway therefore leaves the earlier values in place there and in the output
// arguments, while the later arguments stay untouched.
bool UsualThread::smSupplyVoltage(quint8 hub, float& externalSupplyVoltage, float& internalSupplyVoltage,
                                  bool& circuitBreaker, bool& batteryCharge)
{
    Sensors* sensors = Sensors::instance();
    sensors->reset(hub);

    QByteArray reply(2, char(0));
    if (!request(hub, SupplyManager, Hardware::SupplyManager::Command::SMExt, QByteArray(),
                 Hardware::SupplyManager::Message::ReSMExt, SoftTimeout, reply))
        return false;
    externalSupplyVoltage = float(Bytes::toWord(reply));
    sensors->setExternalSupplyVoltage(hub, externalSupplyVoltage);

    // The size is set anew before each query, because it decides which answer waitMessage accepts.
    reply = QByteArray(2, char(0));
    if (!request(hub, SupplyManager, Hardware::SupplyManager::Command::SMInt, QByteArray(),
                 Hardware::SupplyManager::Message::ReSMInt, SoftTimeout, reply))
        return false;
    internalSupplyVoltage = float(Bytes::toWord(reply));
    sensors->setInternalSupplyVoltage(hub, internalSupplyVoltage);

    // A missing answer to the two queries below counts as true.
    bool responded = false;
    // The other hubs are not asked, and circuitBreaker then keeps whatever the caller had in it.
    if (hub == 0) {
        reply = QByteArray(1, char(0));
        if (!softRequest(hub, SupplyManager, Hardware::SupplyManager::Command::SMFuse, QByteArray(),
                         Hardware::SupplyManager::Message::ReSMFuse, reply, responded))
            return false;
        // No answer gives true, an answer of 0 gives false, an answer of 1 gives true. Testing
        // responded first matters, since the prepared zero byte would otherwise read as false.
        circuitBreaker = !responded || Bytes::at(reply, 0) != 0;
        sensors->setCircuitBreaker(0, circuitBreaker);
    }

    reply = QByteArray(1, char(0));
    if (!softRequest(hub, SupplyManager, Hardware::SupplyManager::Command::SMGetC, QByteArray(),
                     Hardware::SupplyManager::Message::ReSMGetC, reply, responded))
        return false;
    batteryCharge = !responded || Bytes::at(reply, 0) != 0;
    sensors->setBatteryCharge(hub, batteryCharge);
    return true;
}

// The flag sent with the command selects which of the two values is read, and smWrite takes it in
// the same sense.
bool UsualThread::smRead(quint8 hub, bool internal, quint16& value)
{
    QByteArray reply(2, char(0));
    if (!request(hub, SupplyManager, Hardware::SupplyManager::Command::SMRead, Bytes::flag(internal),
                 Hardware::SupplyManager::Message::ReSMRead, SoftTimeout, reply))
        return false;
    value = Bytes::toWord(reply);
    return true;
}

bool UsualThread::smWrite(quint8 hub, bool internal, quint16 value)
{
    // The data is the flag followed by the word, in this order.
    return request(hub, SupplyManager, Hardware::SupplyManager::Command::SMWrite,
                   Bytes::flag(internal) + Bytes::word(value), Hardware::SupplyManager::Message::ReSMWrite,
                   SoftTimeout);
}

// Transmitter -----------------------------------------------------------------

bool UsualThread::txSet(quint16 voltageIndex, bool& changed)
{
    // The fault check names a short-circuit trip after the last index set.
    ShortCircuit::instance()->setShortCircuit(voltageIndex == Hardware::Transmitter::Property::MinVoltageIndex);
    // The mark above is set before the command goes out, so it stands even when this request
    // fails. The flag in the answer becomes changed.
    return requestFlag(0, Transmitter, Hardware::Transmitter::Command::TSet, Bytes::word(voltageIndex),
                       Hardware::Transmitter::Message::ReTSet, changed);
}

// Waits for PulseTimeout instead of SoftTimeout, as do txNegative, txStop and their counterparts
// for the transmitter controller.
bool UsualThread::txPositive()
{
    return request(0, Transmitter, Hardware::Transmitter::Command::TAB, QByteArray(),
                   Hardware::Transmitter::Message::ReTAB, PulseTimeout);
}

bool UsualThread::txNegative()
{
    return request(0, Transmitter, Hardware::Transmitter::Command::TBA, QByteArray(),
                   Hardware::Transmitter::Message::ReTBA, PulseTimeout);
}

// Waits for no answer: true means that the frame was written, not that the device has carried it
// out. The identifier is needed only to fill the payload.
bool UsualThread::txDischarge()
{
    quint8 commandIdentifier;
    return send(0, Transmitter, Hardware::Transmitter::Command::TDischarge, QByteArray(), commandIdentifier);
}

bool UsualThread::txStop()
{
    return request(0, Transmitter, Hardware::Transmitter::Command::TStop, QByteArray(),
                   Hardware::Transmitter::Message::ReTStop, PulseTimeout);
}

bool UsualThread::txRead(quint16& value)
{
    // A word is expected; value stays untouched when the request fails.
    QByteArray reply(2, char(0));
    if (!request(0, Transmitter, Hardware::Transmitter::Command::TRead, QByteArray(),
                 Hardware::Transmitter::Message::ReTRead, SoftTimeout, reply))
        return false;
    value = Bytes::toWord(reply);
    return true;
}

bool UsualThread::txWrite(quint16 value)
{
    // Uses WriteTimeout, unlike smWrite, which waits for SoftTimeout.
    return request(0, Transmitter, Hardware::Transmitter::Command::TWrite, Bytes::word(value),
                   Hardware::Transmitter::Message::ReTWrite, WriteTimeout);
}

// Transmitter controller ------------------------------------------------------

bool UsualThread::tcSet(bool on, bool& changed)
{
    // Reads the answer as txSet does: its single byte tells whether changed is true.
    return requestFlag(0, TransmitterController, Hardware::TransmitterController::Command::TCSet, Bytes::flag(on),
                       Hardware::TransmitterController::Message::ReTCSet, changed);
}

bool UsualThread::tcPositive()
{
    return request(0, TransmitterController, Hardware::TransmitterController::Command::TCAB, QByteArray(),
                   Hardware::TransmitterController::Message::ReTCAB, PulseTimeout);
}

bool UsualThread::tcNegative()
{
    return request(0, TransmitterController, Hardware::TransmitterController::Command::TCBA, QByteArray(),
                   Hardware::TransmitterController::Message::ReTCBA, PulseTimeout);
}

bool UsualThread::tcStop()
{
    return request(0, TransmitterController, Hardware::TransmitterController::Command::TCStop, QByteArray(),
                   Hardware::TransmitterController::Message::ReTCStop, PulseTimeout);
}

// Switch blocks ---------------------------------------------------------------

bool UsualThread::swConfigure(quint8 hub, quint8 hardwareIdentifier, quint8 row, quint8 relay)
{
    // Row first, then relay: the device gets two bare bytes, so swapping them would go unnoticed
    // here.
    QByteArray data;
    data.append(char(row));
    data.append(char(relay));
    return request(hub, hardwareIdentifier, Hardware::Switch::Command::SCfg, data, Hardware::Switch::Message::ReSCfg,
                   SoftTimeout);
}

bool UsualThread::swConfigure(quint8 hub, quint8 row, quint8 relay)
{
    // Finds the block by the relay: the first one that accepts the relay number gets the command
    // and its result is final; the remaining blocks are not tried.
    for (const quint8 hardwareIdentifier : Assistant::switchesHardwareIdentifiers())
        if (Assistant::validateSwitchHardwareIdentifierRelay(hardwareIdentifier, relay))
            return swConfigure(hub, hardwareIdentifier, row, relay);
    // Without a text of its own the task would end as if it had succeeded.
    m_error = Hardware::ServerSide::Error::InvalidTask() + QLatin1Char('\n')
              + QStringLiteral("UsualThread::swConfigure, hub == %1, row == %2, relay == %3, "
                               "!Assistant::validateSwitchRelay(relay)")
                    .arg(hub)
                    .arg(row)
                    .arg(relay);
    return false;
}

// Names only the row, not a relay. The answer must come without data bytes.
bool UsualThread::swOff(quint8 hub, quint8 hardwareIdentifier, quint8 row)
{
    return request(hub, hardwareIdentifier, Hardware::Switch::Command::SOff, QByteArray(1, char(row)),
                   Hardware::Switch::Message::ReSOff, SoftTimeout);
}

bool UsualThread::swAMOff(quint8 hub, quint8 row)
{
    // Entry 0 of the identifier table is addressed, entry 3 in swBNOff, so the order of that table
    // matters to both.
    return swOff(hub, Hardware::Switch::Property::HardwareIdentifiers[0], row);
}

bool UsualThread::swBNOff(quint8 hub, quint8 row)
{
    return swOff(hub, Hardware::Switch::Property::HardwareIdentifiers[3], row);
}

bool UsualThread::swApply(quint8 hub, quint8 hardwareIdentifier)
{
    return request(hub, hardwareIdentifier, Hardware::Switch::Command::SApply, QByteArray(),
                   Hardware::Switch::Message::ReSApply, SoftTimeout);
}

// Goes block by block, so after a failure some blocks may have applied their setting while others
// have not. swReset for a whole hub behaves the same.
bool UsualThread::swApply(quint8 hub)
{
    return forEach(Assistant::switchesHardwareIdentifiers(), [&](quint8 id) { return swApply(hub, id); });
}

bool UsualThread::swReset(quint8 hub, quint8 hardwareIdentifier)
{
    return request(hub, hardwareIdentifier, Hardware::Switch::Command::SReset, QByteArray(),
                   Hardware::Switch::Message::ReSReset, SoftTimeout);
}

bool UsualThread::swReset(quint8 hub)
{
    return forEach(Assistant::switchesHardwareIdentifiers(), [&](quint8 id) { return swReset(hub, id); });
}

// Receivers -------------------------------------------------------------------

bool UsualThread::rxSet(quint8 hardwareIdentifier, bool on)
{
    if (!request(0, hardwareIdentifier, Hardware::Receiver::Command::RSet, Bytes::flag(on),
                 Hardware::Receiver::Message::ReRSet, SoftTimeout))
        return false;
    // Receivers of input voltage need a second command with the opposite sense: switching on sends
    // off == false, switching off sends off == true. If it fails, the first command has already
    // taken effect.
    if (Assistant::validateInputVoltageReceiverHardwareIdentifier(hardwareIdentifier))
        return rxOff(hardwareIdentifier, !on);
    return true;
}

bool UsualThread::rxSet(const QSet<quint8>& hardwareIdentifiers, bool on)
{
    return forEach(hardwareIdentifiers, [&](quint8 id) { return rxSet(id, on); });
}

// The flag chooses between two rates; rxRate500 sends the value 2 with the same command for a
// third.
bool UsualThread::rxRate(quint8 hardwareIdentifier, bool sixtySamplesPerSecond, bool& changed)
{
    return requestFlag(0, hardwareIdentifier, Hardware::Receiver::Command::RRate, Bytes::flag(sixtySamplesPerSecond),
                       Hardware::Receiver::Message::ReRRate, changed);
}

bool UsualThread::rxRate(const QSet<quint8>& hardwareIdentifiers, bool sixtySamplesPerSecond, bool& changed)
{
    // Becomes true as soon as one receiver reports a change and stays so. Each receiver gets its
    // own variable, because passing changed itself would let a later false wipe out an earlier
    // true.
    changed = false;
    return forEach(hardwareIdentifiers, [&](quint8 id) {
        bool one = false;
        if (!rxRate(id, sixtySamplesPerSecond, one))
            return false;
        changed = changed || one;
        return true;
    });
}

bool UsualThread::rxRate500(quint8 hardwareIdentifier, bool& changed)
{
    return requestFlag(0, hardwareIdentifier, Hardware::Receiver::Command::RRate, QByteArray(1, char(2)),
                       Hardware::Receiver::Message::ReRRate, changed);
}

bool UsualThread::rxSwap(quint8 hardwareIdentifier, bool swap)
{
    return request(0, hardwareIdentifier, Hardware::Receiver::Command::RSwap, Bytes::flag(swap),
                   Hardware::Receiver::Message::ReRSwap, SoftTimeout);
}

bool UsualThread::rxSwap(const QSet<quint8>& hardwareIdentifiers, bool swap)
{
    return forEach(hardwareIdentifiers, [&](quint8 id) { return rxSwap(id, swap); });
}

bool UsualThread::rxOff(quint8 hardwareIdentifier, bool off)
{
    // Without support for the command nothing is sent and the call counts as done, so rxSet does
    // not fail on such devices.
    if (!Support::instance()->ROff())
        return true;
    return request(0, hardwareIdentifier, Hardware::Receiver::Command::ROff, Bytes::flag(off),
                   Hardware::Receiver::Message::ReROff, SoftTimeout);
}

// Addresses all receivers with one frame that has no command identifier, and expects no
// acknowledgement. True says only that the frame was written; the samples are fetched with rxGet.
bool UsualThread::rxStart(quint16 samples)
{
    return sendCommand(0, Broadcast, Hardware::Receiver::Command::RStart, Bytes::word(samples));
}

bool UsualThread::rxStop()
{
    return sendCommand(0, Broadcast, Hardware::Receiver::Command::RStop, QByteArray());
}

bool UsualThread::rxRead(quint8 hardwareIdentifier, quint32& value)
{
    // Four data bytes are expected, the full width of value, and rxWrite sends the same width.
    QByteArray reply(4, char(0));
    if (!request(0, hardwareIdentifier, Hardware::Receiver::Command::RRead, QByteArray(),
                 Hardware::Receiver::Message::ReRRead, SoftTimeout, reply))
        return false;
    value = Bytes::toDoubleWord(reply);
    return true;
}

bool UsualThread::rxWrite(quint8 hardwareIdentifier, quint32 value)
{
    return request(0, hardwareIdentifier, Hardware::Receiver::Command::RWrite, Bytes::doubleWord(value),
                   Hardware::Receiver::Message::ReRWrite, WriteTimeout);
}

// Polls every millisecond until data reports that it is full. The limit t covers the whole
// collection, not each sample, and on failure data keeps the samples added so far. With convert
// false the raw readings are stored as they are.
bool UsualThread::rxGet(ReceiversData& data, quint16 t, bool convert)
{
    // Names the device in the timeout text. It stays the broadcast identifier until data.full has
    // been asked for the first time.
    quint8 notFull = Broadcast;
    QElapsedTimer time;
    time.start();
    for (;;) {
        QThread::msleep(1);
        // Checked before the buffer is read, so frames that arrive once the time is up are not
        // used.
        if (time.elapsed() >= t) {
            m_error = Hardware::ServerSide::Error::CanNotReceiveFrame() + QLatin1Char('\n')
                      + QStringLiteral("UsualThread::rxGet, t == %1, time.elapsed() >= t").arg(t) + QLatin1Char('\n')
                      + Hardware::DeviceInfo::longName(0, notFull);
            return false;
        }
        const QList<QCanBusFrame> frames = canBusFrameBuffer();
        if (frames.isEmpty())
            continue;
        for (const QCanBusFrame& frame : frames) {
            // Receivers sit on hub 0, where the frame identifier equals the hardware identifier,
            // so the low byte gives it back. Frames from other devices are skipped here.
            const quint8 receiver = quint8(frame.frameId() & 0xFF);
            if (!Assistant::validateReceiverHardwareIdentifier(receiver))
                continue;
            const QByteArray payload = frame.payload();
            // A sample is the message byte and three bytes of value. Unlike a reply it has no
            // command identifier, so a sample left over from an earlier start cannot be told
            // apart.
            if (payload.size() != 4 || Bytes::at(payload, 0) != Hardware::Receiver::Message::RSample)
                continue;
            // Joins the bytes with the highest first: 0x01 0x02 0x03 gives 66051.
            int raw = (int(Bytes::at(payload, 1)) << 16) | (int(Bytes::at(payload, 2)) << 8) | Bytes::at(payload, 3);
            // The value is a signed 24-bit number, and the top bit must be carried into the wider
            // int: 0xFFFFFE is 16777214, less 16777216 gives -2.
            if (raw & 0x800000)
                raw -= 0x1000000;
            // Exact: a float holds every 24-bit signed integer without rounding.
            float value = float(raw);
            // A receiver left on from an earlier step is no reason to fail the
            // measurement: its stray sample is logged and dropped unconverted.
            if (convert && data.contains(receiver) && !rxConvert(receiver, raw, value))
                return false;
            data.addReceiverDatum(receiver, value);
        }
        // Asked once the whole batch is in, so data may be handed more samples than it needed.
        if (data.full(notFull))
            return true;
    }
}

// Scales a raw reading by the receiver's factor and then applies the special cases. Without a
// factor it fails and leaves value as it was, which makes rxGet give up the whole measurement.
bool UsualThread::rxConvert(quint8 hardwareIdentifier, int raw, float& value)
{
    float factor = 0.0f;
    if (!Factors::instance()->hardwareIdentifierFactor(hardwareIdentifier, factor)) {
        m_error = Hardware::ServerSide::Error::InitializationError() + QLatin1Char('\n')
                  + QStringLiteral("UsualThread::rxConvert, hardwareIdentifier == 0x%1, "
                                   "!Factors::instance()->hardwareIdentifierFactor(hardwareIdentifier, factor)")
                        .arg(Bytes::hex(hardwareIdentifier, 2))
                  + QLatin1Char('\n') + Hardware::DeviceInfo::longName(0, hardwareIdentifier);
        return false;
    }
    float result = float(raw) * factor;
    // Only the output current reading depends on the tool board: with a factor of 0.5 a raw 1000
    // gives 500 when the board is on and 1000 when it is not.
    if (hardwareIdentifier == Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier && !ToolBoard::on())
        result = result * 2.0f;
    // Input voltages are limited to the range from -20000 to 20000, so 20500 becomes 20000. The
    // limit comes after the scaling and applies to the result, not to the raw reading.
    if (Assistant::validateInputVoltageReceiverHardwareIdentifier(hardwareIdentifier)) {
        if (result > 20000.0f)
            result = 20000.0f;
        else if (result <= -20000.0f)
            result = -20000.0f;
    }
    value = result;
    return true;
}
