/*
 * Runs one raw console command and turns its outcome into the text of a report. run() looks the
 * task's word up in a static table, checkSize() compares the parameter block with the word's
 * layouts, and the step for the matching layout reads the fields from a stream, checks them and
 * calls the module operation. The steps move one shared stream position, so fields must be read in
 * the block's order. The report gets its result only when the step and the pause after it have
 * both succeeded.
 */
#include "CommandThread.h"

#include "Assistant.h"
#include "Bytes.h"
#include "Customize.h"
#include "Hardware.h"

#include <QDataStream>
#include <QVector>

#include <cstring>
#include <iterator>

namespace {

// Passed to delay() once an operation has succeeded: SetSettle after txSet and tcSet, RateSettle
// after the two rate words, both only when the operation reports a change; WriteSettle follows
// every successful rxWrite.
constexpr quint16 SetSettle = 10;
constexpr quint16 RateSettle = 100;
constexpr quint16 WriteSettle = 100;

// The block's size is checked before any field is read, so no read runs
// past its end; QDataStream would give zeros there anyway. Every field is
// read signed, as the client writes it, and used unsigned.
quint8 byte(QDataStream& parameters)
{
    // The cast keeps the bits: 0xC8 is read as -56 and comes back as 200.
    qint8 value = 0;
    parameters >> value;
    return quint8(value);
}

// A stream bool is the same one byte, true when not 0.
bool flag(QDataStream& parameters)
{
    bool value = false;
    parameters >> value;
    return value;
}

quint16 word(QDataStream& parameters)
{
    // The cast wraps modulo 65536, so a client's -1 becomes 65535 and is left to the field's own
    // range check, if it has one.
    qint16 value = 0;
    parameters >> value;
    return quint16(value);
}

quint32 doubleWord(QDataStream& parameters)
{
    qint32 value = 0;
    parameters >> value;
    return quint32(value);
}

QString hardwareIdentifierText(quint8 hardwareIdentifier)
{
    return Bytes::hex(hardwareIdentifier, 2);
}

} // namespace

CommandThread::CommandThread(const CommandTask& task, QObject* parent)
    : TaskThread(QStringLiteral("CommandThread"), parent)
    , m_commandTask(task)
{
    // Set at construction, so the report already names its task when validateTask() refuses it and
    // run() goes straight to endRun().
    m_report.setIdentifier(task.identifier());
}

bool CommandThread::validateTask()
{
    // Refuses just the empty word. An unknown one passes here and is noticed by find().
    return !m_commandTask.command().isEmpty() || refuse(QStringLiteral("m_commandTask.command().isEmpty()"));
}

void CommandThread::run()
{
    beginRun();
    if (validateTask()) {
        // Reset only after the task is accepted. An unknown word then ends the run with this reset
        // report and no result text.
        m_report.reset();
        if (const Word* word = find(m_commandTask.command()))
            runCommand(*word);
    }
    endRun(&m_report);
}

// A linear search in which the first match wins, so a word needs a single entry; a second layout
// goes into otherSize and otherStep. The pointer leads into the static table and stays valid after
// the call.
const CommandThread::Word* CommandThread::find(const QByteArray& command)
{
    // Byte for byte: a trailing zero byte or another case is another word.
    for (const Word& word : words())
        if (command == QByteArray(word.name))
            return &word;
    return nullptr;
}

void CommandThread::runCommand(const Word& word)
{
    // Set before checkSize(), since the refusal texts quote it.
    m_command = QString::fromLatin1(word.name);
    // A named copy, because QDataStream takes a pointer to a non-const array and reads from it as
    // long as the stream is used.
    QByteArray block = m_commandTask.parameters();
    const int size = block.size();
    if (!checkSize(word, size))
        return;
    QDataStream parameters(&block, QIODevice::ReadOnly);
    // Must come before the first read, as the stream's settings affect only the reads that follow.
    Customize::customizeDataStream(&parameters);
    // checkSize() has let no other size through, so a block that differs from word.size has
    // otherSize, and otherStep is not null. For swApply one byte selects the step for the hub and
    // two bytes the step for one switch.
    const Step step = size == word.size ? word.step : word.otherStep;
    // Stays the answer unless the step replaces it. A failed step skips the pause, and a failed
    // pause drops the result although the operation has already run.
    QString result = QStringLiteral("OK");
    if (step(*this, parameters, result) && (!word.pause || delay(m_commandTask.pause())))
        m_report.setResult(result);
}

bool CommandThread::checkSize(const Word& word, int size)
{
    if (size == word.size || (word.otherStep && size == word.otherSize))
        return true;
    // Lists each size that would have fitted: swConfigure with 5 bytes gives "parametersSize != 3
    // && parametersSize != 4".
    QString condition = QStringLiteral("parametersSize != %1").arg(word.size);
    if (word.otherStep)
        condition += QStringLiteral(" && parametersSize != %1").arg(word.otherSize);
    // The size text names its place itself (one word's as "CommandThread:run").
    return setError(Hardware::ServerSide::Error::InvalidTask(),
                    QStringLiteral("%1, command == %2, parametersSize == %3, %4")
                        .arg(QString::fromLatin1(word.where), m_command, QString::number(size), condition));
}

bool CommandThread::refuseBlock(const QString& rest)
{
    return fail(Hardware::ServerSide::Error::InvalidTask(),
                QStringLiteral("run, command == ") + m_command + QStringLiteral(", ") + rest);
}

// The field methods store the value before they check it, so after a false return the reference
// holds the refused value. A true return is what lets a step go on to the next read.
bool CommandThread::hubField(QDataStream& parameters, quint8& hub)
{
    hub = byte(parameters);
    return Assistant::validateHub(hub)
           || refuseBlock(QStringLiteral("hub == %1, !Assistant::validateHub(hub)").arg(hub));
}

// The accepted identifiers depend on the hub, so hubField() must have passed first.
bool CommandThread::moduleField(QDataStream& parameters, quint8 hub, quint8& hardwareIdentifier)
{
    hardwareIdentifier = byte(parameters);
    return Assistant::validateHardwareIdentifier(hub, hardwareIdentifier)
           || refuseBlock(QStringLiteral("hardwareIdentifier == 0x%1, "
                                         "!Assistant::validateHardwareIdentifier(hardwareIdentifier)")
                              .arg(hardwareIdentifierText(hardwareIdentifier)));
}

bool CommandThread::switchField(QDataStream& parameters, quint8& hardwareIdentifier)
{
    hardwareIdentifier = byte(parameters);
    return Assistant::validateSwitchHardwareIdentifier(hardwareIdentifier)
           || refuseBlock(QStringLiteral("hardwareIdentifier == 0x%1, "
                                         "!Assistant::validateSwitchHardwareIdentifier(hardwareIdentifier)")
                              .arg(hardwareIdentifierText(hardwareIdentifier)));
}

bool CommandThread::receiverField(QDataStream& parameters, quint8& hardwareIdentifier)
{
    hardwareIdentifier = byte(parameters);
    return Assistant::validateReceiverHardwareIdentifier(hardwareIdentifier)
           || refuseBlock(QStringLiteral("hardwareIdentifier == 0x%1, "
                                         "!Assistant::validateReceiverHardwareIdentifier(hardwareIdentifier)")
                              .arg(hardwareIdentifierText(hardwareIdentifier)));
}

bool CommandThread::rateReceiverField(QDataStream& parameters, quint8& hardwareIdentifier)
{
    // The rate word's text has always lacked the comma; clients match it as it is.
    hardwareIdentifier = byte(parameters);
    // Calls fail() directly, because refuseBlock() would put the comma in.
    return Assistant::validateReceiverHardwareIdentifier(hardwareIdentifier)
           || fail(Hardware::ServerSide::Error::InvalidTask(),
                   QStringLiteral("run command == %1, hardwareIdentifier == 0x%2, "
                                  "!Assistant::validateReceiverHardwareIdentifier(hardwareIdentifier)")
                       .arg(m_command, hardwareIdentifierText(hardwareIdentifier)));
}

bool CommandThread::rowField(QDataStream& parameters, quint8& row)
{
    row = byte(parameters);
    return row < Hardware::Switch::Property::Rows
           || refuseBlock(QStringLiteral("row == %1, row >= Hardware::Switch::Property::Rows").arg(row));
}

bool CommandThread::relayField(QDataStream& parameters, quint8& relay)
{
    relay = byte(parameters);
    return Assistant::validateSwitchRelay(relay)
           || refuseBlock(QStringLiteral("relay == %1, !Assistant::validateSwitchRelay(relay)").arg(relay));
}

// Checks the relay against the given switch, not against the general range of relayField(). The
// identifier must have passed switchField() before.
bool CommandThread::blockRelayField(QDataStream& parameters, quint8 hardwareIdentifier, quint8& relay)
{
    relay = byte(parameters);
    return Assistant::validateSwitchHardwareIdentifierRelay(hardwareIdentifier, relay)
           || refuseBlock(QStringLiteral("hardwareIdentifier == 0x%1, relay == %2, "
                                         "!Assistant::validateSwitchHardwareIdentifierRelay("
                                         "hardwareIdentifier, relay)")
                              .arg(hardwareIdentifierText(hardwareIdentifier), QString::number(relay)));
}

bool CommandThread::voltageIndexField(QDataStream& parameters, quint16& voltageIndex)
{
    voltageIndex = word(parameters);
    return Assistant::validateVoltageIndex(voltageIndex)
           || refuseBlock(QStringLiteral("voltageIndex == %1, !Assistant::validateVoltageIndex(voltageIndex)")
                              .arg(voltageIndex));
}

bool CommandThread::samplesField(QDataStream& parameters, quint16& samples)
{
    samples = word(parameters);
    // MaxSamples itself is allowed. A negative count from the client arrives here as a large
    // number, -1 as 65535.
    return (0 != samples && samples <= Hardware::Receiver::Property::MaxSamples)
           || refuseBlock(QStringLiteral("samples == %1, "
                                         "0 == samples || samples > Hardware::Receiver::Property::MaxSamples")
                              .arg(samples));
}

bool CommandThread::checkRowOffBlock(quint8 hardwareIdentifier)
{
    const quint8 block = Assistant::switchHardwareIdentifierToBlock(hardwareIdentifier);
    const auto& offs = Hardware::Switch::Property::Offs;
    // The bound is tested first, so a block beyond the table is refused instead of being read from
    // outside it.
    const bool accepted = block < std::size(offs) && offs[block];
    return accepted
           || refuseBlock(QStringLiteral("block == %1, !Hardware::Switch::Property::Offs[block]").arg(block));
}

// Returns a null string when the query fails; the caller tells that from a text with isNull() and
// ends without a result.
QString CommandThread::supplyText(quint8 hub)
{
    float external = 0.0f;
    float internal = 0.0f;
    bool circuitBreaker = false;
    bool batteryCharge = false;
    if (!smSupplyVoltage(hub, external, internal, circuitBreaker, batteryCharge))
        return QString();
    // The readings are divided by 1000 and printed with three decimals: 12500 gives "12.500 V".
    QString text = QStringLiteral("External supply voltage: %1 V\nInternal supply voltage: %2 V\n")
                       .arg(QString::number(double(external / 1000.0f), 'f', 3),
                            QString::number(double(internal / 1000.0f), 'f', 3));
    // The flag is queried for every hub but shown only for hub 0.
    if (hub == 0)
        text += QStringLiteral("Circuit breaker: %1\n").arg(int(circuitBreaker));
    return text + QStringLiteral("Battery charge: %1").arg(int(batteryCharge));
}

// The words in the order they are compared. Each step reads its fields in
// the block's order and makes its checks in that order: reading and
// checking one field at a time finds the same first failure, as no read
// can fail once the size is right.
const QVector<CommandThread::Word>& CommandThread::words()
{
    using P = QDataStream;
    using T = CommandThread;
    // Built once, at the first call, and never changed, which keeps the pointers from find()
    // valid. The lambdas capture nothing, so they convert to the plain function pointers of Step;
    // whatever a step needs must come through its arguments. An entry lists name, size, step,
    // pause, otherSize, otherStep and where, and the trailing ones fall back to the defaults in
    // Word.
    static const QVector<Word> table = {
        {"hardResponse", 2, [](T& t, P& p, QString&) {
             // Both are written by the field methods before anything reads them: && runs from left
             // to right and stops at the first failure. The same order moves the stream from field
             // to field, so the calls cannot be swapped.
             quint8 hub, id;
             return t.hubField(p, hub) && t.moduleField(p, hub, id) && t.hardResponse(hub, id);
         }},
        {"softResponse", 2, [](T& t, P& p, QString& result) {
             quint8 hub, id;
             // An operation that succeeds without an answer from the module is no failure: the
             // result is then "0", otherwise "1".
             bool answered = false;
             if (!(t.hubField(p, hub) && t.moduleField(p, hub, id) && t.softResponse(hub, id, answered)))
                 return false;
             result = QString::number(int(answered));
             return true;
         }},
        {"info", 2, [](T& t, P& p, QString& result) {
             quint8 hub, id;
             quint16 firmware = 0;
             if (!(t.hubField(p, hub) && t.moduleField(p, hub, id) && t.info(hub, id, firmware)))
                 return false;
             result = QString::number(firmware);
             return true;
         }},
        {"smCharge", 2, [](T& t, P& p, QString&) {
             quint8 hub;
             return t.hubField(p, hub) && t.smCharge(hub, flag(p));
         }},
        {"smReset", 1, [](T& t, P& p, QString&) {
             quint8 hub;
             return t.hubField(p, hub) && t.smReset(hub);
         }},
        {"smSupplyVoltage", 1, [](T& t, P& p, QString& result) {
             quint8 hub;
             if (!t.hubField(p, hub))
                 return false;
             result = t.supplyText(hub);
             return !result.isNull();
         }},
        {"smRead", 2, [](T& t, P& p, QString& result) {
             quint8 hub;
             if (!t.hubField(p, hub))
                 return false;
             const bool internal = flag(p);
             quint16 value = 0;
             if (!t.smRead(hub, internal, value))
                 return false;
             // tr() runs with each command, so the label follows the language in force at that
             // moment.
             result = QStringLiteral("%1: %2").arg(internal ? tr("Internal") : tr("External"),
                                                   QString::number(value));
             return true;
         }, false},
        {"smWrite", 4, [](T& t, P& p, QString&) {
             // Like smRead this entry turns the pause off, so the task's pause value has no
             // effect.
             quint8 hub;
             if (!t.hubField(p, hub))
                 return false;
             const bool internal = flag(p);
             // The two reads stay separate statements: as arguments of one call their order would
             // be unspecified, and each field could be taken from the other's bytes.
             const quint16 value = word(p);
             return t.smWrite(hub, internal, value);
         }, false},
        {"txSet", 2, [](T& t, P& p, QString&) {
             quint16 voltageIndex;
             // Set by txSet(). When it stays false there is nothing to settle and the wait is
             // skipped.
             bool changed = false;
             return t.voltageIndexField(p, voltageIndex) && t.txSet(voltageIndex, changed)
                    && (!changed || t.delay(SetSettle));
         }},
        {"txPositive", 0, [](T& t, P&, QString&) { return t.txPositive(); }},
        {"txNegative", 0, [](T& t, P&, QString&) { return t.txNegative(); }},
        {"txDischarge", 0, [](T& t, P&, QString&) { return t.txDischarge(); }},
        {"txStop", 0, [](T& t, P&, QString&) { return t.txStop(); }},
        {"txRead", 0, [](T& t, P&, QString& result) {
             quint16 value = 0;
             if (!t.txRead(value))
                 return false;
             result = QString::number(value);
             return true;
         }},
        {"txWrite", 2, [](T& t, P& p, QString&) { return t.txWrite(word(p)); }},
        {"tcSet", 1, [](T& t, P& p, QString&) {
             bool changed = false;
             return t.tcSet(flag(p), changed) && (!changed || t.delay(SetSettle));
         }},
        {"tcPositive", 0, [](T& t, P&, QString&) { return t.tcPositive(); }},
        {"tcNegative", 0, [](T& t, P&, QString&) { return t.tcNegative(); }},
        {"tcStop", 0, [](T& t, P&, QString&) { return t.tcStop(); }},
        {"swConfigure", 3, [](T& t, P& p, QString&) {
             quint8 hub, row, relay;
             return t.hubField(p, hub) && t.rowField(p, row) && t.relayField(p, relay)
                    && t.swConfigure(hub, row, relay);
         }, true, 4, [](T& t, P& p, QString&) {
             // Four bytes add the switch after the hub, which lets the relay be checked for that
             // very switch.
             quint8 hub, id, row, relay;
             return t.hubField(p, hub) && t.switchField(p, id) && t.rowField(p, row)
                    && t.blockRelayField(p, id, relay) && t.swConfigure(hub, id, row, relay);
         }},
        {"swOff", 3, [](T& t, P& p, QString&) {
             quint8 hub, id, row;
             return t.hubField(p, hub) && t.switchField(p, id) && t.rowField(p, row) && t.checkRowOffBlock(id)
                    && t.swOff(hub, id, row);
         }},
        {"swAMOff", 2, [](T& t, P& p, QString&) {
             quint8 hub, row;
             return t.hubField(p, hub) && t.rowField(p, row) && t.swAMOff(hub, row);
         }},
        {"swBNOff", 2, [](T& t, P& p, QString&) {
             quint8 hub, row;
             return t.hubField(p, hub) && t.rowField(p, row) && t.swBNOff(hub, row);
         }},
        {"swApply", 1, [](T& t, P& p, QString&) {
             quint8 hub;
             return t.hubField(p, hub) && t.swApply(hub);
         }, true, 2, [](T& t, P& p, QString&) {
             quint8 hub, id;
             return t.hubField(p, hub) && t.switchField(p, id) && t.swApply(hub, id);
         }},
        {"swReset", 1, [](T& t, P& p, QString&) {
             quint8 hub;
             return t.hubField(p, hub) && t.swReset(hub);
         }, true, 2, [](T& t, P& p, QString&) {
             quint8 hub, id;
             return t.hubField(p, hub) && t.switchField(p, id) && t.swReset(hub, id);
         }},
        // The receiver-switch size text has always read "CommandThread:run".
        {"rxSet", 2, [](T& t, P& p, QString&) {
             quint8 id;
             return t.receiverField(p, id) && t.rxSet(id, flag(p));
         }, true, -1, nullptr, "CommandThread:run"},
        {"rxRate", 2, [](T& t, P& p, QString&) {
             quint8 id;
             bool changed = false;
             return t.rateReceiverField(p, id) && t.rxRate(id, flag(p), changed) && (!changed || t.delay(RateSettle));
         }},
        {"rxRate500", 1, [](T& t, P& p, QString&) {
             quint8 id;
             bool changed = false;
             return t.receiverField(p, id) && t.rxRate500(id, changed) && (!changed || t.delay(RateSettle));
         }},
        {"rxSwap", 2, [](T& t, P& p, QString&) {
             quint8 id;
             return t.receiverField(p, id) && t.rxSwap(id, flag(p));
         }},
        {"rxOff", 2, [](T& t, P& p, QString&) {
             quint8 id;
             return t.receiverField(p, id) && t.rxOff(id, flag(p));
         }},
        {"rxStart", 2, [](T& t, P& p, QString&) {
             quint16 samples;
             return t.samplesField(p, samples) && t.rxStart(samples);
         }},
        {"rxStop", 0, [](T& t, P&, QString&) { return t.rxStop(); }},
        {"rxRead", 1, [](T& t, P& p, QString& result) {
             quint8 id;
             quint32 value = 0;
             if (!(t.receiverField(p, id) && t.rxRead(id, value)))
                 return false;
             // The receiver keeps a float's bit pattern.
             float number = 0.0f;
             // memcpy needs equal sizes, and it avoids reading an integer through a float pointer,
             // which the language leaves undefined.
             static_assert(sizeof number == sizeof value, "a 32-bit float");
             std::memcpy(&number, &value, sizeof number);
             // Shows the bits and the number they stand for: 0x41200000 gives "0x41200000 (10)".
             result = QStringLiteral("0x%1 (%2)").arg(Bytes::hex(value, 8), QString::number(double(number), 'g', 6));
             return true;
         }},
        {"rxWrite", 5, [](T& t, P& p, QString&) {
             quint8 id;
             // The four bytes go out as raw bits, the counterpart of rxRead: a client sends 10.0
             // as 0x41200000. There is no change report here, so the wait follows every successful
             // write.
             return t.receiverField(p, id) && t.rxWrite(id, doubleWord(p)) && t.delay(WriteSettle);
         }},
    };
    return table;
}
