/*
 * Runs one hardware test for a LabTask on its own thread and fills a LabReport-style result in
 * m_report. run() first lets validateTask() check the fields the chosen test uses, then test()
 * hands them to the matching method. The test methods chain bus commands and waits with &&, so a
 * failing command skips the rest of its chain. Some tests end with a plain OK or samples, others
 * judge readings against limits and add text lines. The relay tests share a cycle of configuring,
 * applying, one shot and a reset, so each step starts from open relays.
 */
#include "LabThread.h"

#include <QSet>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

#include "Assistant.h"
#include "Bytes.h"
#include "Functions.h"
#include "Hardware.h"
#include "HubElectrode.h"
#include "Hubs.h"
#include "NoteBook.h"
#include "ReceiversData.h"
#include "RelayMatrix.h"
#include "Settings.h"
#include "Support.h"
#include "ToolBoard.h"

namespace {

// Insulation below this between two conductors fails, in ohm.
constexpr float InsulationLimit = 1000000.0f;
// The extension's loads: channel 1 and every other channel, in ohm, and
// the relative deviation that still passes.
constexpr float FirstChannelNominal = 400.0f;
constexpr float ChannelNominal = 1200.0f;
constexpr float Tolerance = 0.1f;

} // namespace

LabThread::LabThread(const LabTask& task, QObject* parent)
    : MeasurementThread(QStringLiteral("LabThread"), parent)
    , m_task(task)
    , m_okText(QStringLiteral("OK"))
    , m_failText(tr("FAIL"))
{
    // Set before the run starts, so endRun() also gets the identifier when validation refuses the
    // task and test() is not reached.
    m_report.setIdentifier(m_task.identifier());
}

LabThread::~LabThread() = default;

void LabThread::run()
{
    // beginRun() and endRun() bracket the whole run. The inner block makes plusHubs go out of
    // scope before endRun() gets the report.
    beginRun();
    {
        // The two hubs of a plus run hold for the validation and the test.
        PlusHubs plusHubs(*this, m_task.plus());
        if (validateTask()) {
            // Called between a successful validation and the first command of the test, so a
            // refused task never reaches it.
            plusHubs.validated();
            m_report.reset();
            test();
        }
    }
    // Reached on every path through run(), for a refused task and a failed test as well. The
    // outcome is carried by m_report, not by a return value of test().
    endRun(&m_report);
}

// Passes each test the task fields it reads. The methods use these values without checking them
// again, so a field added to a call here needs its check in validateTask() too.
void LabThread::test()
{
    const LabTask& t = m_task;
    // There is no default branch: a value that matches no case has already been refused at the end
    // of validateTask(). A new test needs a case in both switches.
    switch (t.test()) {
    case LabTask::ModuleConnectionTest:
        moduleConnectionTest(t.cycles(), t.convert());
        break;
    case LabTask::ModuleReceiverTest:
        moduleReceiverTest(t.hardwareIdentifier(), t.samples(), t.convert());
        break;
    case LabTask::ModuleSwitchTest:
        moduleSwitchTest(t.hub(), t.hardwareIdentifier(), t.rowsRelays(), t.rows());
        break;
    case LabTask::ModuleToggleTest:
        moduleToggleTest(t.hub(), t.hardwareIdentifier(), t.cycles());
        break;
    case LabTask::SystemCableInsulationTest:
        systemCableInsulationTest(t.hub(), t.firstRelay(), t.lastRelay(), t.samples(), t.voltageIndex());
        break;
    case LabTask::SystemCableIntegrityTest:
        systemCableIntegrityTest(t.hub(), t.firstRelay(), t.lastRelay());
        break;
    case LabTask::SystemContactTest:
        systemContactTest(t.hub(), t.firstRelay(), t.voltageIndex(), t.cycles());
        break;
    case LabTask::SystemExtensionTest:
        systemExtensionTest();
        break;
    case LabTask::SystemFullSwitchTest:
        systemFullSwitchTest(t.hub(), t.firstRelay(), t.lastRelay(), t.cycles());
        break;
    case LabTask::SystemMultiHubSwitchTest:
        systemMultiHubSwitchTest(t.hub(), t.cycles());
        break;
    case LabTask::SystemQuickSwitchTest:
        systemQuickSwitchTest(t.hub(), t.firstRelay(), t.lastRelay(), t.cycles());
        break;
    case LabTask::SystemReceiverCalibrationTest:
        systemReceiverCalibrationTest(t.samples(), t.voltageIndex());
        break;
    case LabTask::SystemReceiverPolarityTest:
        systemReceiverPolarityTest();
        break;
    case LabTask::SystemSwitchRecoveryTest:
        systemSwitchRecoveryTest(t.hub(), t.cycles());
        break;
    case LabTask::SystemTransmitterControllerTest:
        systemTransmitterControllerTest(t.positive(), t.pulse(), t.pause(), t.cycles());
        break;
    case LabTask::SystemTransmitterTest:
        systemTransmitterTest(t.positive(), t.pulse(), t.pause(), t.voltageIndex(), t.cycles());
        break;
    }
}

// Checks just the fields that the chosen test reads; the others may hold anything. The checks are
// joined by &&, so the first one that fails writes its diagnostic and the later ones are not run.
bool LabThread::validateTask()
{
    switch (m_task.test()) {
    case LabTask::ModuleConnectionTest:
        return validateCycles();
    case LabTask::ModuleReceiverTest:
        return validateReceiver() && validateSamples();
    case LabTask::ModuleSwitchTest:
        return validateSwitchTask();
    case LabTask::ModuleToggleTest:
        return validateToggleTask();
    case LabTask::SystemCableInsulationTest:
        // The loops of the tests count from the first to the last relay, so both ends are checked
        // on their own before their order is compared.
        return validateToolBoard() && validateHub() && validateFirstRelay() && validateSamples()
            && validateVoltageIndex() && validateLastRelay() && validateRelayOrder();
    case LabTask::SystemCableIntegrityTest:
        return validateToolBoard() && validateHub() && validateFirstRelay() && validateLastRelay()
            && validateRelayOrder() && validateEvenSpan() && validateSteps();
    case LabTask::SystemContactTest:
        return validateToolBoard() && validateHub() && validateCycles() && validateFirstRelay()
            && validateVoltageIndex();
    case LabTask::SystemExtensionTest:
    case LabTask::SystemReceiverPolarityTest:
        return validateToolBoard();
    case LabTask::SystemFullSwitchTest:
    case LabTask::SystemQuickSwitchTest:
        return validateToolBoard() && validateHub() && validateFirstRelay() && validateLastRelay()
            && validateRelayOrder() && validateCycles();
    case LabTask::SystemMultiHubSwitchTest:
    case LabTask::SystemSwitchRecoveryTest:
        return validateToolBoard() && validateHub() && validateCycles();
    case LabTask::SystemReceiverCalibrationTest:
        return validateToolBoard() && validateSamples() && validateVoltageIndex();
    case LabTask::SystemTransmitterControllerTest:
        return validateToolBoard() && validatePulse() && validatePause() && validateCycles();
    case LabTask::SystemTransmitterTest:
        return validateToolBoard() && validatePulse() && validatePause() && validateVoltageIndex()
            && validateCycles();
    }
    // Any 32-bit value may come from the client; print it as it came.
    return refuse(QStringLiteral("test == %1").arg(qint32(m_task.test())));
}

// Puts the test number in front of the diagnostic and passes on the result of refuse(). The
// helpers below use it on the right of ||, so it has to yield false for a refusal to stop the
// validation.
bool LabThread::refuseTest(const QString& diagnostic)
{
    return refuse(QStringLiteral("test == %1, ").arg(qint32(m_task.test())) + diagnostic);
}

// The tool board has to be off. The System tests ask for this first, and the Module tests do not
// ask for it.
bool LabThread::validateToolBoard()
{
    return !ToolBoard::on() || refuseTest(QStringLiteral("ToolBoard::on()"));
}

bool LabThread::validateHub()
{
    return Assistant::validateHub(m_task.hub())
        || refuseTest(QStringLiteral("hub == %1, !Assistant::validateHub(hub)").arg(m_task.hub()));
}

// Zero cycles would skip the loops and let a test reach its OK without having sent a single step.
// It would also leave pulseTrain() with empty vectors to average.
bool LabThread::validateCycles()
{
    return m_task.cycles() != 0 || refuseTest(QStringLiteral("0 == cycles"));
}

// Accepts 1 up to and including MaxSamples. The count sizes the ReceiversData buffers and sets the
// time to wait for the readings.
bool LabThread::validateSamples()
{
    const quint16 samples = m_task.samples();
    return (samples != 0 && samples <= Hardware::Receiver::Property::MaxSamples)
        || refuseTest(QStringLiteral("samples == %1, 0 == samples || samples > "
                                     "Hardware::Receiver::Property::MaxSamples")
                          .arg(samples));
}

bool LabThread::validateVoltageIndex()
{
    return Assistant::validateVoltageIndex(m_task.voltageIndex())
        || refuseTest(QStringLiteral("voltageIndex == %1, !Assistant::validateVoltageIndex(voltageIndex)")
                          .arg(m_task.voltageIndex()));
}

bool LabThread::validateFirstRelay()
{
    return Assistant::validateSwitchRelay(m_task.firstRelay())
        || refuseTest(QStringLiteral("firstRelay == %1, !Assistant::validateSwitchRelay(firstRelay)")
                          .arg(m_task.firstRelay()));
}

bool LabThread::validateLastRelay()
{
    return Assistant::validateSwitchRelay(m_task.lastRelay())
        || refuseTest(QStringLiteral("lastRelay == %1, !Assistant::validateSwitchRelay(lastRelay)")
                          .arg(m_task.lastRelay()));
}

// The order is strict, so a range has at least two relays. With equal ends the loops over
// neighbouring pairs would make no step, and the quick and full switch tests would report OK
// without a measurement.
bool LabThread::validateRelayOrder()
{
    return m_task.firstRelay() < m_task.lastRelay()
        || refuseTest(QStringLiteral("firstRelay == %1, lastRelay == %2, firstRelay >= lastRelay")
                          .arg(m_task.firstRelay())
                          .arg(m_task.lastRelay()));
}

// An odd difference means an even number of relays, which systemCableIntegrityTest() needs to
// split the range into equal halves. Relays 1 to 8 differ by 7 and give two halves of four; 1 to 7
// differ by 6 and are refused.
bool LabThread::validateEvenSpan()
{
    return (m_task.lastRelay() - m_task.firstRelay()) % 2 != 0
        || refuseTest(QStringLiteral("firstRelay == %1, lastRelay == %2, (lastRelay - firstRelay) % 2 != 0")
                          .arg(m_task.firstRelay())
                          .arg(m_task.lastRelay()));
}

// The smallest accepted range has four relays and gives one step: relays 1 to 4 are measured as 1
// - 2 against 3 - 4.
bool LabThread::validateSteps()
{
    // With one relay per half the upper pair would reach past the range.
    return m_task.lastRelay() - m_task.firstRelay() >= 3
        || refuseTest(QStringLiteral("firstRelay == %1, lastRelay == %2, lastRelay - firstRelay < 3")
                          .arg(m_task.firstRelay())
                          .arg(m_task.lastRelay()));
}

// pulseTrain() subtracts one sampling period from this time, so a lower bound on it matters to
// that subtraction as well as to the transmitter.
bool LabThread::validatePulse()
{
    return m_task.pulse() >= Hardware::Transmitter::Property::StartTime
        || refuseTest(QStringLiteral("pulse == %1, pulse < Hardware::Transmitter::Property::StartTime")
                          .arg(m_task.pulse()));
}

bool LabThread::validatePause()
{
    return m_task.pause() >= Hardware::Transmitter::Property::MinPause
        || refuseTest(
               QStringLiteral("pause == %1, pause < Hardware::Transmitter::Property::MinPause").arg(m_task.pause()));
}

bool LabThread::validateReceiver()
{
    return Assistant::validateReceiverHardwareIdentifier(m_task.hardwareIdentifier())
        || refuseTest(QStringLiteral("hardwareIdentifier == 0x%1, "
                                     "!Assistant::validateReceiverHardwareIdentifier(hardwareIdentifier))")
                          .arg(Bytes::hex(m_task.hardwareIdentifier(), 2)));
}

bool LabThread::validateSwitch()
{
    return Assistant::validateSwitchHardwareIdentifier(m_task.hardwareIdentifier())
        || refuseTest(QStringLiteral("hardwareIdentifier == 0x%1, "
                                     "!Assistant::validateSwitchHardwareIdentifier(hardwareIdentifier))")
                          .arg(Bytes::hex(m_task.hardwareIdentifier(), 2)));
}

// Checks a task that sets up one switch module by hand: `rowsRelays` lists the relays to close and
// `rows` the rows to switch off. Either list may be empty, but not both. The identifier is checked
// first because the relay and block lookups below depend on it.
bool LabThread::validateSwitchTask()
{
    if (!validateHub() || !validateSwitch())
        return false;
    const quint8 identifier = m_task.hardwareIdentifier();
    const QVector<QPair<quint8, quint8>>& rowsRelays = m_task.rowsRelays();
    const QVector<quint8>& rows = m_task.rows();
    if (rowsRelays.isEmpty() && rows.isEmpty())
        return refuseTest(QStringLiteral("rowsRelays.isEmpty() && rows.isEmpty()"));
    // Shared by both lists. It writes the diagnostic itself, so the callers only have to return
    // false. Rows count from 0, which makes Rows itself the first refused value.
    const auto validRow = [this](quint8 row) {
        return row < Hardware::Switch::Property::Rows
            || refuseTest(QStringLiteral("row == %1, row >= Hardware::Switch::Property::Rows").arg(row));
    };
    // A relay has to belong to the module addressed, not just to the hub: each module serves its
    // own part of the relay range.
    for (const QPair<quint8, quint8>& rowRelay : rowsRelays) {
        if (!validRow(rowRelay.first))
            return false;
        if (!Assistant::validateSwitchHardwareIdentifierRelay(identifier, rowRelay.second))
            return refuseTest(QStringLiteral("hardwareIdentifier == 0x%1, relay == %2, "
                                             "!Assistant::validateSwitchHardwareIdentifierRelay(hardwareIdentifier, "
                                             "relay)")
                                  .arg(Bytes::hex(identifier, 2))
                                  .arg(rowRelay.second));
    }
    // A zero-based index into the per-block tables such as Offs, FirstRelays and LastRelays. Safe
    // to look up only for an identifier that validateSwitch() has accepted.
    const quint8 block = Assistant::switchHardwareIdentifierToBlock(identifier);
    // Not every block can switch a row off. A task without such rows passes whatever the block is.
    if (!rows.isEmpty() && !Hardware::Switch::Property::Offs[block])
        return refuseTest(
            QStringLiteral("block == 0x%1, !rows.isEmpty() && !Hardware::Switch::Property::Offs[block]").arg(block));
    for (const quint8 row : rows) {
        if (!validRow(row))
            return false;
    }
    return true;
}

// Accepts receivers and the transmitter on hub 0, and switch modules and the transmitter
// controller on any valid hub. Any other identifier is refused.
bool LabThread::validateToggleTask()
{
    if (!validateHub() || !validateCycles())
        return false;
    const quint8 identifier = m_task.hardwareIdentifier();
    if (Assistant::validateReceiverHardwareIdentifier(identifier)
        || identifier == Hardware::Transmitter::Property::HardwareIdentifier) {
        // These modules sit on hub 0 only.
        return m_task.hub() == 0
            || refuseTest(QStringLiteral("hardwareIdentifier == 0x%1, hub == %2, hub != 0")
                              .arg(Bytes::hex(identifier, 2))
                              .arg(m_task.hub()));
    }
    // No further hub check is needed here: validateHub() above has already accepted the hub.
    if (Assistant::validateSwitchHardwareIdentifier(identifier)
        || identifier == Hardware::TransmitterController::Property::HardwareIdentifier)
        return true;
    return refuseTest(QStringLiteral("hardwareIdentifier == 0x%1,").arg(Bytes::hex(identifier, 2)));
}

// For callers that need only the size of a reading. Where the sign matters, as for the current in
// the calibration test, halfDifference() is called directly.
float LabThread::halfDifferenceMagnitude(const ReceiversData& positive, const ReceiversData& negative,
                                         quint8 hardwareIdentifier)
{
    return qAbs(halfDifference(positive, negative, hardwareIdentifier));
}

// Tells the note book which two electrodes are on the transmitter's terminals for the coming step,
// as in "A - B: x - y". The tests call it before the relays are applied, so the note fits the shot
// that follows.
void LabThread::note(quint8 hub, quint8 first, quint8 second, bool extended)
{
    NoteBook::instance()->setNote(QStringLiteral("A - B: %1 - %2")
                                      .arg(HubElectrode(hub, first).toString(extended))
                                      .arg(HubElectrode(hub, second).toString(extended)));
}

// Ends a test that judges readings. The overall word makes the first line of the text; every
// caller starts each of its own lines with a line break, so `lines` may also be empty.
void LabThread::verdict(const QString& lines, bool failed)
{
    m_report.setOk(!failed);
    m_report.setText(word(failed) + lines);
}

// Checks the bus itself: each cycle sends a command and waits for a message with the same hub,
// identifier and code. A command that fails or a message that does not arrive within SoftTimeout
// ends the test before OK is set.
void LabThread::moduleConnectionTest(quint16 cycles, bool convert)
{
    // Fixed bus addresses that no module owns: the test rig echoes them.
    constexpr quint8 Opening = 204;
    // The opening commands all use this identifier and the code above. The echoes use four
    // neighbouring pairs: codes 204 to 207 with identifiers 77 to 80.
    constexpr quint8 OpeningIdentifier = 99;
    constexpr quint8 EchoHub = 2;
    constexpr quint8 FirstEchoIdentifier = 77;
    constexpr quint8 Positions = 4;
    // Here `convert` only decides whether the opening goes out, first to hub 1 and then to hub 0,
    // followed by a wait of one second before the first echo.
    if (convert
        && !(sendCommand(1, OpeningIdentifier, Opening, Opening, QByteArray())
             && sendCommand(0, OpeningIdentifier, Opening, Opening, QByteArray()) && delay(1000)))
        return;
    // Runs 0, 1, 2, 3 and then 0 again, so the fifth cycle uses code 204 and identifier 77 once
    // more.
    quint8 position = 0;
    for (quint16 cycle = 0; cycle < cycles; ++cycle) {
        const quint8 code = quint8(Opening + position);
        const quint8 identifier = quint8(FirstEchoIdentifier + position);
        QByteArray reply(4, char(0xFF));
        if (!sendCommand(EchoHub, identifier, code, code, QByteArray(4, char(code)))
            || !waitMessage(EchoHub, identifier, code, code, Hardware::Property::SoftTimeout, reply))
            return;
        position = quint8((position + 1) % Positions);
    }
    // Reached only when every cycle has had its answer.
    m_report.setOk(true);
}

// Samples one receiver while the other receivers that answer are switched off. The readings go
// into the report as they are; nothing is compared with a limit.
void LabThread::moduleReceiverTest(quint8 hardwareIdentifier, quint16 samples, bool convert)
{
    // Filled by softResponse() with the receivers that answered. A missing one does not end the
    // test at this point; the receiver under test is asked again below with hardResponse().
    QSet<quint8> responding;
    if (!softResponse(0, Assistant::receiversHardwareIdentifiers(), responding))
        return;
    // Taken out so that `responding` holds only the others, which are switched off before the
    // tested receiver is switched on.
    responding.remove(hardwareIdentifier);
    ReceiversData data(hardwareIdentifier, samples);
    // Depends on the sample count, as rxGet() has to wait until all samples of the measurement
    // have come in.
    const quint16 t = Assistant::measurementTimeout(samples);
    // Set by rxRate(). The 100 ms wait is needed only after a real change of the rate, so repeated
    // tests at the same rate skip it.
    bool changed = false;
    // Receivers that did not answer are left alone.
    if (hardResponse(0, hardwareIdentifier) && (responding.isEmpty() || rxSet(responding, false))
        && rxSet(hardwareIdentifier, true) && (!Support::instance()->ROff() || delay(10))
        && rxRate(hardwareIdentifier, Settings::instance()->sixtySamplesPerSecond(), changed)
        && (!changed || delay(100)) && rxStart(samples) && rxGet(data, t, convert)) {
        m_report.setOk(true);
        m_report.setSamples(data.receiverData(hardwareIdentifier));
    }
}

// Puts exactly the requested configuration on one switch module. The reset comes first so that
// nothing left from before mixes with it; then the rows to switch off and the relays are sent, and
// a single swApply() puts them in force together.
void LabThread::moduleSwitchTest(quint8 hub, quint8 hardwareIdentifier,
                                 const QVector<QPair<quint8, quint8>>& rowsRelays, const QVector<quint8>& rows)
{
    if (!hardResponse(hub, hardwareIdentifier) || !swReset(hub, hardwareIdentifier) || !delay(20))
        return;
    for (const quint8 row : rows) {
        if (!swOff(hub, hardwareIdentifier, row))
            return;
    }
    for (const QPair<quint8, quint8>& rowRelay : rowsRelays) {
        if (!swConfigure(hub, hardwareIdentifier, rowRelay.first, rowRelay.second))
            return;
    }
    // The configuration stays in force after the task.
    if (swApply(hub, hardwareIdentifier) && delay(20))
        m_report.setOk(true);
}

// Closes what has been configured for 100 ms and opens it again for 100 ms. It ends with a reset,
// so the caller has to configure the module anew before the next call.
bool LabThread::toggle(quint8 hub, quint8 hardwareIdentifier)
{
    return swApply(hub, hardwareIdentifier) && delay(100) && swReset(hub, hardwareIdentifier) && delay(100);
}

// Exercises the relays of one switch block without driving or measuring anything. OK means that
// all commands went through.
void LabThread::moduleToggleTest(quint8 hub, quint8 hardwareIdentifier, quint16 cycles)
{
    // Only a switch block has relays to toggle.
    if (!Assistant::validateSwitchHardwareIdentifier(hardwareIdentifier))
        return;
    const quint8 block = Assistant::switchHardwareIdentifierToBlock(hardwareIdentifier);
    const quint8 rows = Hardware::Switch::Property::Rows;
    if (!hardResponse(hub, hardwareIdentifier) || !swReset(hub, hardwareIdentifier) || !delay(20))
        return;
    // A cycle has one toggle with all rows switched off, if the block can do that, and then one
    // toggle for each relay of the block, closed on all rows at once. Each toggle waits 200 ms in
    // all, so a block of 10 relays with Offs takes at least 2.2 s per cycle.
    for (quint16 cycle = 0; cycle < cycles; ++cycle) {
        if (Hardware::Switch::Property::Offs[block]) {
            for (quint8 row = 0; row < rows; ++row) {
                if (!swOff(hub, hardwareIdentifier, row))
                    return;
            }
            if (!toggle(hub, hardwareIdentifier))
                return;
        }
        // The counter is an int, so the loop would end even with 255 as the last relay; a quint8
        // would wrap to 0 and never pass it.
        for (int relay = Hardware::Switch::Property::FirstRelays[block];
             relay <= Hardware::Switch::Property::LastRelays[block]; ++relay) {
            for (quint8 row = 0; row < rows; ++row) {
                if (!swConfigure(hub, hardwareIdentifier, row, quint8(relay)))
                    return;
            }
            if (!toggle(hub, hardwareIdentifier))
                return;
        }
    }
    m_report.setOk(true);
}

// Called by the cable insulation and integrity tests when a step has failed, before they go on.
// Only the transmitter's part decides the result: when stop or discharge fails, the relays are
// left as they are and the caller gives up.
bool LabThread::secure(quint8 hub)
{
    // The transmitter must not go on driving a cable whose relays are still
    // closed, nor may they open under drive. A failure here replaces the
    // error text.
    if (!txStop() || !txDischarge())
        return false;
    // The relays wait for the discharge as after every shot.
    delay(20);
    // The results of this reset and of the waits around it are not looked at, so true says that
    // the transmitter was stopped and discharged and the reset was tried.
    swReset(hub);
    delay(20);
    return true;
}

// Drives every pair of relays in the range with the set voltage and derives the resistance between
// the two conductors from the current that flows. Relays 1 to 4 give six pairs: 1 - 2, 1 - 3, 1 -
// 4, 2 - 3, 2 - 4 and 3 - 4. Only pairs below the limit get a line in the report.
void LabThread::systemCableInsulationTest(quint8 hub, quint8 firstRelay, quint8 lastRelay, quint16 samples,
                                          quint16 voltageIndex)
{
    const quint8 current = Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier;
    bool changed = false;
    // `changed` serves the rate and then the voltage. This works because && evaluates from left to
    // right: each wait reads the flag before the next command writes it. Only the current receiver
    // is left on, as the voltage is taken from its index and not measured.
    if (!(response() && rxSet(Assistant::inputVoltageReceiversHardwareIdentifiers(), false)
          && rxSet(Hardware::Receiver::OutputVoltage::Property::HardwareIdentifier, false) && rxSet(current, true)
          && rxRate(current, Settings::instance()->sixtySamplesPerSecond(), changed) && (!changed || delay(100))
          && txSet(voltageIndex, changed) && (!changed || delay(10)) && reset() && delay(20)))
        return;

    const bool extended = Hubs::instance()->extended();
    const float voltage = Assistant::voltageIndexToVoltage(voltageIndex);
    QString lines;
    bool failed = false;
    for (quint8 b = firstRelay; b < lastRelay; ++b) {
        for (quint8 k = quint8(b + 1); k <= lastRelay; ++k) {
            note(hub, b, k, extended);
            // New buffers for each pair, so no reading of an earlier pair can enter this result.
            ReceiversData positive(current, samples);
            ReceiversData negative(current, samples);
            if (!(swConfigure(hub, 0, b) && swConfigure(hub, 0, k) && swApply(hub) && delay(20)
                  && testPulsePair(positive, negative, samples) && swReset(hub) && delay(20))) {
                // The rest of this first relay's pairs is skipped.
                if (!secure(hub))
                    return;
                // Leaves the inner loop only; the test goes on with the next first relay.
                break;
            }
            // No current at all is perfect insulation: an infinite R adds no line.
            const float resistance = voltage / halfDifferenceMagnitude(positive, negative, current);
            // A comparison with NaN is false, so zero voltage over zero current needs its own
            // check to fail. With the voltage in mV and the current in mA, 200000 / 0.4 gives
            // 500000 ohm, which is below the limit and prints as 500.000 kOhm; 200000 / 0.1 gives
            // 2000000 ohm and passes.
            if (resistance < InsulationLimit || std::isnan(resistance)) {
                failed = true;
                lines += QStringLiteral("\n%1: %2 - %3, %4: %5 %6 [%7]")
                             .arg(tr("Relays"))
                             .arg(b)
                             .arg(k)
                             .arg(tr("Resistance"))
                             .arg(double(resistance / 1000.0f), 0, 'f', 3)
                             .arg(tr("kOhm"))
                             .arg(m_failText);
            }
        }
    }
    // The verdict is given only after the transmitter has stopped and discharged; if either fails,
    // the report gets no result from this test.
    if (txStop() && txDischarge())
        verdict(lines, failed);
}

// Splits the relay range into two halves and compares neighbours in step: a pair of the lower half
// goes on row 0 and the matching pair of the upper half on row 1. One positive shot then has to
// bring at least RelayThreshold to the first input receiver. Unlike in the insulation test, each
// measured step gets a line, passed or not.
void LabThread::systemCableIntegrityTest(quint8 hub, quint8 firstRelay, quint8 lastRelay)
{
    const quint8 receiver = Hardware::Receiver::InputVoltage::Property::HardwareIdentifiers[0];
    bool changed = false;
    // All receivers are switched off before the one in use is switched on. The other way round,
    // the command for the whole set would switch it off again.
    if (!(response() && rxSet(Assistant::receiversHardwareIdentifiers(), false) && rxSet(receiver, true)
          && rxRate(receiver, Settings::instance()->sixtySamplesPerSecond(), changed) && (!changed || delay(100))
          && rxSwap(receiver, false) && delay(10) && reset() && delay(20) && testVoltage()))
        return;

    const bool extended = Hubs::instance()->extended();
    // The first relay of the upper half; the validation keeps the count even.
    quint8 m = quint8(firstRelay + (lastRelay - firstRelay + 1) / 2);
    // Relays 1 to 8 start with the upper half at 5 and give three steps: 1 - 2 / 5 - 6, 2 - 3 / 6
    // - 7 and 3 - 4 / 7 - 8. Then the upper relay is 8, its neighbour 9 lies outside the range,
    // and the loop ends.
    QString lines;
    bool failed = false;
    for (quint8 b = firstRelay; m + 1 <= lastRelay; ++b, ++m) {
        ReceiversData data(receiver, 1);
        note(hub, b, quint8(b + 1), extended);
        if (!(swConfigure(hub, 0, b) && swConfigure(hub, 0, quint8(b + 1)) && swConfigure(hub, 1, m)
              && swConfigure(hub, 1, quint8(m + 1)) && swApply(hub) && delay(20) && positiveShot(data, 1)
              && swReset(hub) && delay(20))) {
            if (!secure(hub))
                return;
            // The loop still advances both relays, so the lower and upper pairs stay matched after
            // a failed step.
            continue;
        }
        // One sample was asked for, so this average is that sample.
        const float u = Functions::average(data.receiverData(receiver));
        // Written so that a reading that is not a number fails.
        const bool low = !(u >= RelayThreshold);
        failed = failed || low;
        lines += QStringLiteral("\n%1: %2 - %3 / %4 - %5, %6: %7 %8 [%9]")
                     .arg(tr("Relays"))
                     .arg(b)
                     .arg(b + 1)
                     .arg(m)
                     .arg(m + 1)
                     .arg(tr("Input voltage"))
                     .arg(double(u), 0, 'f', 3)
                     .arg(tr("mV"))
                     .arg(word(low));
    }
    verdict(lines, failed);
}

// Closes one relay on row 0 again and again and follows the ratio of output voltage to output
// current, taken from one positive shot per cycle. The report gets the figure as a sample; no
// limit is applied, so OK means that all cycles ran.
void LabThread::systemContactTest(quint8 hub, quint8 firstRelay, quint16 voltageIndex, quint16 cycles)
{
    const QSet<quint8>& outputs = Assistant::outputCurrentVoltageReceiversHardwareIdentifiers();
    bool changed = false;
    if (!(response() && setOutputReceivers() && reset() && txSet(voltageIndex, changed) && (!changed || delay(10))))
        return;

    float largest = 0.0f;
    for (quint16 cycle = 0; cycle < cycles; ++cycle) {
        ReceiversData data(outputs, 1);
        // The relay is opened again in every cycle, so each ratio belongs to a fresh closing of
        // the contact.
        if (!(swConfigure(hub, 0, firstRelay) && swApply(hub) && delay(20) && positiveShot(data, 1) && swReset(hub)
              && delay(20)))
            return;
        const float ratio = qAbs(
            Functions::average(data.receiverData(Hardware::Receiver::OutputVoltage::Property::HardwareIdentifier))
            / Functions::average(data.receiverData(Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier)));
        // Not a plain maximum: a ratio that is not a number is carried on.
        largest = largest > ratio ? largest : ratio;
        // Written in every cycle, so the report already holds the value reached so far if a later
        // cycle fails. OK is set only after the last one.
        m_report.setSamples(QVector<float>{largest});
    }
    m_report.setOk(true);
}

// Measures all input channels with a single pulse pair and compares the resistance of each with
// its nominal load. One channel out of tolerance fails the test, but the others are still judged
// and listed.
void LabThread::systemExtensionTest()
{
    const QSet<quint8>& receivers = Assistant::receiversHardwareIdentifiers();
    ReceiversData positive(receivers, 1);
    ReceiversData negative(receivers, 1);
    bool changed = false;
    // No relay is switched: the extension's own loads carry the current.
    if (!(response() && rxSet(receivers, true)
          && rxRate(receivers, Settings::instance()->sixtySamplesPerSecond(), changed) && (!changed || delay(100))
          && rxSwap(Assistant::inputVoltageReceiversHardwareIdentifiers(), false) && delay(10) && reset()
          && testVoltage() && testPulsePair(positive, negative, 1)))
        return;

    // The same current is the divisor for all channels. If it is zero, the quotients are infinite
    // or not a number, and the check below fails every channel.
    const float current = halfDifferenceMagnitude(positive, negative,
                                                  Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier);
    QString lines;
    bool failed = false;
    // Channels count from 1 in the report and in the choice of the nominal value, while the table
    // of identifiers starts at 0.
    for (int channel = 1; channel <= Hardware::Receiver::InputVoltage::Property::Channels; ++channel) {
        const quint8 receiver = Hardware::Receiver::InputVoltage::Property::HardwareIdentifiers[channel - 1];
        const float resistance = halfDifferenceMagnitude(positive, negative, receiver) / current;
        const float nominal = channel == 1 ? FirstChannelNominal : ChannelNominal;
        // A share of the nominal value, not ohms: 430 ohm on channel 1 gives 30 / 400 = 0.075 and
        // passes, 450 ohm gives 0.125 and fails. On another channel 1100 ohm gives 100 / 1200,
        // about 0.083, and passes.
        const float deviation = qAbs(resistance - nominal) / nominal;
        // Written so that a reading that is not a number fails.
        const bool off = !(deviation <= Tolerance);
        failed = failed || off;
        lines += QStringLiteral("\n%1: %2, %3: %4 %5 [%6]")
                     .arg(tr("Channel"))
                     .arg(channel)
                     .arg(tr("Resistance"))
                     .arg(double(resistance / 1000.0f), 0, 'f', 3)
                     .arg(tr("kOhm"))
                     .arg(word(off));
    }
    verdict(lines, failed);
}

// Closes all relays of one row together for two seconds and opens them again, row after row. The
// transmitter is not driven and nothing is read, so OK tells that every command was carried out,
// not that a contact was measured.
void LabThread::systemSwitchRecoveryTest(quint8 hub, quint16 cycles)
{
    if (!hardResponse(hub, Assistant::switchesHardwareIdentifiers()) || !swReset(hub) || !delay(20))
        return;
    // Blocks 1 and 4 also take the row off the measuring lines.
    const quint8 firstBlock = Hardware::Switch::Property::HardwareIdentifiers[0];
    // The table starts at 0, so index 3 is block 4. The last relay of that block also ends the
    // relay loop below.
    const quint8 lastBlock = Hardware::Switch::Property::HardwareIdentifiers[3];
    for (quint16 cycle = 0; cycle < cycles; ++cycle) {
        for (quint8 row = 0; row < Hardware::Switch::Property::Rows; ++row) {
            for (quint8 relay = 0; relay <= Hardware::Switch::Property::LastRelays[3]; ++relay) {
                if (!swConfigure(hub, row, relay))
                    return;
            }
            // The row is switched off in both outer blocks before the apply, so the relays never
            // close while the row is still on the measuring lines. The waits add up to 2020 ms per
            // row.
            if (!(swOff(hub, firstBlock, row) && swOff(hub, lastBlock, row) && swApply(hub) && delay(2000)
                  && swReset(hub) && delay(20)))
                return;
        }
    }
    m_report.setOk(true);
    m_report.setText(m_okText);
}

// Receiver calibration, polarity, relay matrix and transmitter tests.

namespace {

constexpr quint8 OutputCurrentReceiver = Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier;
constexpr quint8 OutputVoltageReceiver = Hardware::Receiver::OutputVoltage::Property::HardwareIdentifier;
// Held as quint8 to match the row counters of the loops below and the arguments of the switch
// commands.
constexpr quint8 Rows = Hardware::Switch::Property::Rows;
// Relays 0 and 65 put the transmitter's terminals on the rows.
constexpr quint8 FirstCableRelay = 0;
constexpr quint8 LastCableRelay = 65;
// Each input channel of the calibration test measures this against the
// output current, within the limit in percent.
constexpr float ReferenceResistance = 47.0f;
constexpr float DeviationLimit = 1.0f;

} // namespace

// Sets the voltage that the relay, extension and polarity tests share. The transmitter gets 10 ms
// to settle only when the setting really changed.
bool LabThread::testVoltage()
{
    bool changed = false;
    return txSet(TestVoltageIndex, changed) && (!changed || delay(10));
}

// Only configures: the caller has to apply the relays. The quick switch and polarity tests start
// at row 0, the calibration test at row 1 to keep row 0 open.
bool LabThread::switchRows(quint8 hub, quint8 firstRow, quint8 first, quint8 second)
{
    for (quint8 row = firstRow; row < Rows; ++row) {
        if (!swConfigure(hub, row, first) || !swConfigure(hub, row, second))
            return false;
    }
    return true;
}

// Applies what the caller has configured, takes one positive shot, resets the relays and compares
// the row receivers with `reaching`, the ones that should see the test voltage. It returns false
// for a failed command and for a wrong reading alike; in the second case the report is already
// filled in, so callers just return.
bool LabThread::matrixMeasurement(quint8 hub, const QSet<quint8>& reaching, const QString& header)
{
    const RelayMatrix matrix(Rows);
    ReceiversData data(matrix.rowReceivers(), 1);
    if (!(swApply(hub) && delay(20) && positiveShot(data, 1) && swReset(hub) && delay(20)))
        return false;
    const QString failure =
        matrix.failureLines(data, reaching, {tr("Row"), tr("Input voltage"), tr("mV"), m_okText, m_failText});
    // An empty text means that all rows read as expected. The report is left alone then, since
    // later steps may still fail; the calling test sets OK at its end.
    if (failure.isEmpty())
        return true;
    m_report.setOk(false);
    m_report.setText(header + failure);
    return false;
}

// Walks through neighbouring relay pairs and closes each pair on all rows at once, so a single
// shot checks every row receiver. The first wrong reading ends the test, and its text names the
// cycle, direction and relays.
void LabThread::systemQuickSwitchTest(quint8 hub, quint8 firstRelay, quint8 lastRelay, quint16 cycles)
{
    const RelayMatrix matrix(Rows);
    if (!(response() && matrix.prepareReceivers(*this) && reset() && delay(20) && testVoltage()))
        return;
    const bool extended = Hubs::instance()->extended();
    // One step for the pair `lo` and `lo` + 1, used by both directions so that the note and the
    // header name the lower relay first. The header is prepared before the shot and used only if
    // the shot shows a failure.
    const auto pair = [&](quint16 cycle, const QString& direction, quint8 lo) {
        const quint8 hi = quint8(lo + 1);
        note(hub, lo, hi, extended);
        const QString header = QStringLiteral("%1\n%2: %3\n%4: %5\n%6: %7 - %8")
                                   .arg(m_failText, tr("Cycle"))
                                   .arg(cycle + 1)
                                   .arg(tr("Direction"), direction, tr("Relays"))
                                   .arg(lo)
                                   .arg(hi);
        return switchRows(hub, 0, lo, hi) && matrixMeasurement(hub, matrix.rowReceivers(), header);
    };
    // Relays 1 to 4 give 1 - 2, 2 - 3, 3 - 4 forward and 3 - 4, 2 - 3, 1 - 2 backward: six shots
    // per cycle.
    for (quint16 cycle = 0; cycle < cycles; ++cycle) {
        for (quint8 lo = firstRelay; lo < lastRelay; ++lo) {
            if (!pair(cycle, tr("forward"), lo))
                return;
        }
        // Counts down on the upper relay of the pair, so `hi` - 1 never goes below the first relay
        // and the unsigned counter cannot wrap.
        for (quint8 hi = lastRelay; hi > firstRelay; --hi) {
            if (!pair(cycle, tr("backward"), quint8(hi - 1)))
                return;
        }
    }
    m_report.setOk(true);
    m_report.setText(m_okText);
}

// Tests the rows one at a time for a relay pair. Relay `every` is closed on all rows, but `added`
// only on row 0 and on the row under test, so only that row has both relays and should see the
// voltage. A closed contact on any other row then shows as an unexpected reading.
bool LabThread::fullSwitchRows(quint8 hub, bool extended, quint16 cycle, const QString& direction, quint8 every,
                               quint8 added)
{
    // The order matters only for the note and the header. The commands below keep `every` and
    // `added` apart, as these swap roles between the directions.
    const quint8 lo = qMin(every, added);
    const quint8 hi = qMax(every, added);
    note(hub, lo, hi, extended);
    // Each pass configures all rows anew, because the measurement at its end resets the relays.
    // One call takes as many shots as there are rows.
    for (quint8 tested = 0; tested < Rows; ++tested) {
        for (quint8 row = 0; row < Rows; ++row) {
            if (!swConfigure(hub, row, every))
                return false;
        }
        // For row 0 under test the same command goes twice.
        if (!swConfigure(hub, 0, added) || !swConfigure(hub, tested, added))
            return false;
        // Row 0 has no receiver: with it under test every row stays below.
        const QSet<quint8> reaching = tested == 0 ? QSet<quint8>() : QSet<quint8>{RelayMatrix::rowReceiver(tested)};
        const QString header = QStringLiteral("%1\n%2: %3\n%4: %5\n%6: %7 - %8\n%9: %10")
                                   .arg(m_failText, tr("Cycle"))
                                   .arg(cycle + 1)
                                   .arg(tr("Direction"), direction, tr("Relays"))
                                   .arg(lo)
                                   .arg(hi)
                                   .arg(tr("Row"))
                                   .arg(tested);
        if (!matrixMeasurement(hub, reaching, header))
            return false;
    }
    return true;
}

// Goes through the same relay pairs as the quick test but checks each row on its own, which takes
// Rows times as many shots. With relays 1 to 4 that is 6 * Rows shots per cycle.
void LabThread::systemFullSwitchTest(quint8 hub, quint8 firstRelay, quint8 lastRelay, quint16 cycles)
{
    // Unlike the quick and the multi-hub test, no settling wait after the reset.
    if (!(response() && RelayMatrix(Rows).prepareReceivers(*this) && reset() && testVoltage()))
        return;
    const bool extended = Hubs::instance()->extended();
    for (quint16 cycle = 0; cycle < cycles; ++cycle) {
        for (quint8 lo = firstRelay; lo < lastRelay; ++lo) {
            if (!fullSwitchRows(hub, extended, cycle, tr("forward"), lo, quint8(lo + 1)))
                return;
        }
        // The way back also swaps the roles: pair 3 - 4 has relay 3 on all rows going forward and
        // relay 4 going backward. So both relays of a pair are tested row by row.
        for (quint8 hi = lastRelay; hi > firstRelay; --hi) {
            if (!fullSwitchRows(hub, extended, cycle, tr("backward"), hi, quint8(hi - 1)))
                return;
        }
    }
    m_report.setOk(true);
    m_report.setText(m_okText);
}

// Configures relays 0 and 65 on all rows and switches one row off on the side that `off` selects,
// swAMOff for A and M or swBNOff for B and N. The off command is sent right after the relays of
// its own row. The caller still has to apply the result.
bool LabThread::switchRowOff(quint8 hub, quint8 row, RowOff off)
{
    for (quint8 k = 0; k < Rows; ++k) {
        if (!swConfigure(hub, k, FirstCableRelay) || !swConfigure(hub, k, LastCableRelay))
            return false;
        if (k == row && !(this->*off)(hub, row))
            return false;
    }
    return true;
}

// Checks that each row can be switched off on either side while the other rows stay connected. A
// cycle takes two shots per row: M and N for the rows from 1 on, then A and B for row 0. The
// relays are always 0 and 65, so the task gives no relay range.
void LabThread::systemMultiHubSwitchTest(quint8 hub, quint16 cycles)
{
    const RelayMatrix matrix(Rows);
    if (!(response() && matrix.prepareReceivers(*this) && reset() && delay(20) && testVoltage()))
        return;
    note(hub, FirstCableRelay, LastCableRelay, Hubs::instance()->extended());
    const QString m = QStringLiteral("M");
    const QString n = QStringLiteral("N");
    for (quint16 cycle = 0; cycle < cycles; ++cycle) {
        for (quint8 row = 1; row < Rows; ++row) {
            // The row switched off on either side reads nothing; every other row the test voltage.
            const QSet<quint8> reaching = matrix.rowReceivers() - QSet<quint8>{RelayMatrix::rowReceiver(row)};
            // Place %7 stays open on purpose: header.arg(m) or header.arg(n) fills in the step
            // when the measurement is called.
            const QString header = QStringLiteral("%1\n%2: %3\n%4: %5\n%6: %7")
                                       .arg(m_failText, tr("Cycle"))
                                       .arg(cycle + 1)
                                       .arg(tr("Row"))
                                       .arg(row)
                                       .arg(tr("Step"));
            // The rows are configured again for N because matrixMeasurement() has reset the relays
            // after M.
            if (!(switchRowOff(hub, row, &UsualThread::swAMOff) && matrixMeasurement(hub, reaching, header.arg(m))
                  && switchRowOff(hub, row, &UsualThread::swBNOff) && matrixMeasurement(hub, reaching, header.arg(n))))
                return;
        }
        // Row 0 off on either side: no current, every row below.
        const QString header =
            QStringLiteral("%1\n%2: %3\n%4: %5").arg(m_failText, tr("Cycle")).arg(cycle + 1).arg(tr("Step"));
        // Here %5 is the open place of the header, filled with A or B. With row 0 off no receiver
        // may see the voltage, hence the empty set.
        if (!(switchRowOff(hub, 0, &UsualThread::swAMOff)
              && matrixMeasurement(hub, QSet<quint8>(), header.arg(QStringLiteral("A")))
              && switchRowOff(hub, 0, &UsualThread::swBNOff)
              && matrixMeasurement(hub, QSet<quint8>(), header.arg(QStringLiteral("B")))))
            return;
    }
    m_report.setOk(true);
    m_report.setText(m_okText);
}

// Measures the same reference resistance with all input channels at once and reports how far each
// one is off, in percent. One channel outside the limit fails the test, but all of them are
// listed.
void LabThread::systemReceiverCalibrationTest(quint16 samples, quint16 voltageIndex)
{
    // A copy of the shared set, because the output current receiver is added to it. Its reading is
    // the divisor for all channels.
    QSet<quint8> measured = Assistant::inputVoltageReceiversHardwareIdentifiers();
    measured.insert(OutputCurrentReceiver);
    ReceiversData positive(measured, samples);
    ReceiversData negative(measured, samples);
    // Separate flags for the rate and the voltage, each read by the wait right behind its own
    // command.
    bool rateChanged = false;
    bool voltageChanged = false;
    // Hub 0 alone, whatever the hub count. Row 0 stays open.
    if (!(hardResponse(0, Assistant::hardwareIdentifiers(0)) && rxSet(OutputVoltageReceiver, false)
          && rxSet(measured, true) && rxRate(measured, Settings::instance()->sixtySamplesPerSecond(), rateChanged)
          && (!rateChanged || delay(100)) && rxSwap(measured, false) && delay(10) && swReset(0) && delay(20)
          && switchRows(0, 1, FirstCableRelay, LastCableRelay) && swApply(0) && delay(20)
          && txSet(voltageIndex, voltageChanged) && (!voltageChanged || delay(10))
          && testPulsePair(positive, negative, samples) && swReset(0) && delay(20)))
        return;

    // Kept with its sign; the absolute value is taken of the quotient below, so the direction of
    // the current does not turn a resistance negative.
    const float current = halfDifference(positive, negative, OutputCurrentReceiver);
    QString lines;
    bool failed = false;
    for (int c = 0; c < Hardware::Receiver::InputVoltage::Property::Channels; ++c) {
        const quint8 receiver = Hardware::Receiver::InputVoltage::Property::HardwareIdentifiers[c];
        const float resistance = qAbs(halfDifferenceMagnitude(positive, negative, receiver) / current);
        // Keeps its sign for the report, while the limit applies to its size. 47.3 ohm gives 0.3 *
        // 100 / 47, about 0.6 %, and passes; 46.4 ohm gives about -1.3 % and fails.
        const float deviation = (resistance - ReferenceResistance) * 100.0f / ReferenceResistance;
        // Without current the ratio is no number; that channel is not within the limit either.
        const bool channelFailed = !(qAbs(deviation) <= DeviationLimit);
        failed = failed || channelFailed;
        lines += QStringLiteral("\n%1: %2, %3: %4 % [%5]")
                     .arg(tr("Channel"))
                     .arg(c + 1)
                     .arg(tr("Deviation"))
                     .arg(double(deviation), 0, 'f', 1)
                     .arg(word(channelFailed));
    }
    verdict(lines, failed);
}

// Reads the same voltage twice, with the inputs swapped and then normal. A working receiver shows
// it first as negative and then as positive; one whose swap does nothing gives the same sign twice
// and fails.
void LabThread::systemReceiverPolarityTest()
{
    const RelayMatrix matrix(Rows);
    const QSet<quint8>& rowReceivers = matrix.rowReceivers();
    bool rateChanged = false;
    // Hub 0 alone, whatever the hub count.
    if (!(hardResponse(0, Assistant::hardwareIdentifiers(0)) && rxSet(matrix.otherReceivers(), false)
          && rxSet(rowReceivers, true)
          && rxRate(rowReceivers, Settings::instance()->sixtySamplesPerSecond(), rateChanged)
          && (!rateChanged || delay(100)) && rxSwap(rowReceivers, true) && delay(10) && swReset(0) && delay(20)))
        return;
    note(0, FirstCableRelay, LastCableRelay, Hubs::instance()->extended());
    // `swapped` is read first, since the set-up above has left the inputs swapped. The relays stay
    // closed between the two shots; only the swap changes, with 10 ms to settle. The inputs are
    // left in the normal position.
    ReceiversData swapped(rowReceivers, 1);
    ReceiversData normal(rowReceivers, 1);
    // Both shots are positive: the swap alone turns the reading's sign.
    if (!(switchRows(0, 0, FirstCableRelay, LastCableRelay) && swApply(0) && delay(20) && testVoltage()
          && positiveShot(swapped, 1) && rxSwap(rowReceivers, false) && delay(10) && positiveShot(normal, 1)
          && swReset(0) && delay(20)))
        return;

    QList<quint8> receivers = rowReceivers.values();
    // A QSet has no fixed order, so the identifiers are sorted to list the channels in the same
    // order in each report.
    std::sort(receivers.begin(), receivers.end());
    QString lines;
    bool failed = false;
    for (const quint8 receiver : receivers) {
        const float a = Functions::average(swapped.receiverData(receiver));
        const float b = Functions::average(normal.receiverData(receiver));
        // Both readings have to reach the threshold with their own sign, and a reading right at it
        // passes. The finite checks come first because a NaN would make both comparisons false and
        // so count as good.
        const bool receiverFailed =
            !std::isfinite(a) || !std::isfinite(b) || a > -RelayThreshold || b < RelayThreshold;
        failed = failed || receiverFailed;
        lines += QStringLiteral("\n%1: %2, %3: %4 %5 (%6), %7 %8 (%9) [%10]")
                     .arg(tr("Channel"))
                     .arg(Assistant::inputVoltageReceiverHardwareIdentifierToChannel(receiver) + 1)
                     .arg(tr("Input voltage"))
                     .arg(double(a), 0, 'f', 3)
                     .arg(tr("mV"), tr("negative"))
                     .arg(double(b), 0, 'f', 3)
                     .arg(tr("mV"), tr("positive"), word(receiverFailed));
    }
    verdict(lines, failed);
}

// Has the same signature as transmitterPulse(), so that pulseTrain() can drive the transmitter
// controller or the transmitter through one pointer.
bool LabThread::controllerPulse(bool positive)
{
    return positive ? tcPositive() : tcNegative();
}

bool LabThread::transmitterPulse(bool positive)
{
    return positive ? txPositive() : txNegative();
}

// Joins stop and discharge into the single halt step that pulseTrain() expects. The controller
// test passes tcStop() in its place.
bool LabThread::transmitterHalt()
{
    return txStop() && txDischarge();
}

// Prepares the receivers for the two transmitter tests: output current and voltage on, the input
// receivers off. The output receivers must answer, while missing input receivers are tolerated, as
// no reading of theirs is used.
bool LabThread::outputReceivers()
{
    const QSet<quint8>& outputs = Assistant::outputCurrentVoltageReceiversHardwareIdentifiers();
    QSet<quint8> responding;
    bool changed = false;
    // An input receiver that does not answer is left as it is.
    return hardResponse(0, outputs)
        && softResponse(0, Assistant::inputVoltageReceiversHardwareIdentifiers(), responding)
        && (responding.isEmpty() || rxSet(responding, false)) && rxSet(outputs, true)
        && rxRate(outputs, Settings::instance()->sixtySamplesPerSecond(), changed) && (!changed || delay(100));
}

// Sends pairs of pulses of opposite direction, with one reading near the end of each, and writes
// the mean current, voltage, power and resistance into `text`. A cycle takes about twice the sum
// of pulse and pause: 500 ms each makes 2 s. On a failed command it returns false and leaves
// `text` as it was.
bool LabThread::pulseTrain(Pulse pulse, Halt halt, bool positive, quint16 pulseTime, quint16 pause, quint16 cycles,
                           QString& text)
{
    const QSet<quint8>& outputs = Assistant::outputCurrentVoltageReceiversHardwareIdentifiers();
    // One value per cycle, averaged at the end. The count is at least 1, as validateCycles() has
    // refused 0.
    QVector<float> currents(cycles, 0.0f);
    QVector<float> powers(cycles, 0.0f);
    QVector<float> resistances(cycles, 0.0f);
    QVector<float> voltages(cycles, 0.0f);
    // The sample of each pulse comes one sampling period after its start,
    // so the whole pulse lasts about pulseTime.
    const quint16 onTime = quint16(pulseTime - quint16(Assistant::measurementPeriod()));
    const quint16 t = Assistant::measurementTimeout(1);
    // Turns the first reading positive when the train starts with a negative pulse. Readings of
    // 100 and -98 give (100 + 98) / 2 = 99; started the other way round, -98 and 100 give (98 +
    // 100) / 2 = 99 too.
    const float sign = positive ? 1.0f : -1.0f;
    for (quint16 cycle = 0; cycle < cycles; ++cycle) {
        ReceiversData first(outputs, 1);
        ReceiversData second(outputs, 1);
        if (!((this->*pulse)(positive) && delay(onTime) && rxStart(1) && rxGet(first, t, true) && (this->*halt)()
              && delay(pause) && (this->*pulse)(!positive) && delay(onTime) && rxStart(1) && rxGet(second, t, true)
              && (this->*halt)() && delay(pause)))
            return false;
        const auto a = [](const ReceiversData& data, quint8 receiver) {
            return Functions::average(data.receiverData(receiver));
        };
        // The reading of the positive pulse minus that of the negative one, halved.
        const float current = (sign * a(first, OutputCurrentReceiver) - sign * a(second, OutputCurrentReceiver)) * 0.5f;
        // The same half difference as for the current: fma computes -sign * second + sign * first
        // and rounds the product and the sum only once.
        const float voltage =
            std::fma(-sign, a(second, OutputVoltageReceiver), sign * a(first, OutputVoltageReceiver)) * 0.5f;
        currents[cycle] = current;
        // mA times mV gives microwatts, hence the division by 1000000 in the text: 100 mA and
        // 47000 mV make 4700000, printed as 4.700 W.
        powers[cycle] = current * voltage;
        // mV over mA gives ohms directly: 47000 / 100 = 470. A cycle without current gives
        // infinity or NaN here, which carries over into the mean resistance.
        resistances[cycle] = voltage / current;
        voltages[cycle] = voltage;
    }
    // Means of the per-cycle values: the resistance is the mean ratio.
    text = QStringLiteral("%1: %2 %3\n")
               .arg(tr("Output current"))
               .arg(double(Functions::average(currents)), 0, 'f', 3)
               .arg(tr("mA"))
        + QStringLiteral("%1: %2 %3 %4\n")
              .arg(tr("Output voltage"))
              .arg(double(Functions::average(voltages) / 1000.0f), 0, 'f', 3)
              .arg(tr("V"), QStringLiteral(" "))
        + QStringLiteral("%1: %2 %3\n")
              .arg(tr("Output power"))
              .arg(double(Functions::average(powers) / 1000000.0f), 0, 'f', 3)
              .arg(tr("W"))
        + QStringLiteral("%1: %2 %3")
              .arg(tr("Resistance"))
              .arg(double(Functions::average(resistances)), 0, 'f', 3)
              .arg(tr("Ohm"));
    return true;
}

// Runs the pulse train through the transmitter controller. It is switched on before the train and
// off again after it, and the report gets its text only when both, and the train between them,
// have succeeded.
void LabThread::systemTransmitterControllerTest(bool positive, quint16 pulse, quint16 pause, quint16 cycles)
{
    bool changed = false;
    QString text;
    if (!(hardResponse(0, Hardware::TransmitterController::Property::HardwareIdentifier) && outputReceivers()
          && tcSet(true, changed) && (!changed || delay(10))
          && pulseTrain(&LabThread::controllerPulse, &UsualThread::tcStop, positive, pulse, pause, cycles, text)
          && tcSet(false, changed) && (!changed || delay(10))))
        return;
    m_report.setOk(true);
    m_report.setText(text);
}

// The same train driven by the transmitter itself, at the voltage chosen in the task. The text
// holds measured means without a limit, so OK means that the train ran to its end.
void LabThread::systemTransmitterTest(bool positive, quint16 pulse, quint16 pause, quint16 voltageIndex, quint16 cycles)
{
    bool changed = false;
    QString text;
    if (!(hardResponse(0, Hardware::Transmitter::Property::HardwareIdentifier) && outputReceivers()
          && txSet(voltageIndex, changed) && (!changed || delay(10))
          && pulseTrain(&LabThread::transmitterPulse, &LabThread::transmitterHalt, positive, pulse, pause, cycles,
                        text)))
        return;
    m_report.setOk(true);
    m_report.setText(text);
}
