#include "LabThread.h"

#include <QtGlobal>

#include "Assistant.h"
#include "Bytes.h"
#include "Hardware.h"
#include "HubElectrode.h"
#include "NoteBook.h"
#include "ReceiversData.h"
#include "ToolBoard.h"

LabThread::LabThread(const LabTask& task, QObject* parent)
    : MeasurementThread(QStringLiteral("LabThread"), parent)
    , m_task(task)
    , m_okText(QStringLiteral("OK"))
    , m_failText(tr("FAIL"))
{
    m_report.setIdentifier(m_task.identifier());
}

LabThread::~LabThread() = default;

void LabThread::run()
{
    beginRun();
    {
        // The two hubs of a plus run hold for the validation and the test.
        PlusHubs plusHubs(*this, m_task.plus());
        if (validateTask()) {
            plusHubs.validated();
            m_report.reset();
            test();
        }
    }
    endRun(&m_report);
}

void LabThread::test()
{
    const LabTask& t = m_task;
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

bool LabThread::refuseTest(const QString& diagnostic)
{
    return refuse(QStringLiteral("test == %1, ").arg(qint32(m_task.test())) + diagnostic);
}

bool LabThread::validateToolBoard()
{
    return !ToolBoard::on() || refuseTest(QStringLiteral("ToolBoard::on()"));
}

bool LabThread::validateHub()
{
    return Assistant::validateHub(m_task.hub())
        || refuseTest(QStringLiteral("hub == %1, !Assistant::validateHub(hub)").arg(m_task.hub()));
}

bool LabThread::validateCycles()
{
    return m_task.cycles() != 0 || refuseTest(QStringLiteral("0 == cycles"));
}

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

bool LabThread::validateRelayOrder()
{
    return m_task.firstRelay() < m_task.lastRelay()
        || refuseTest(QStringLiteral("firstRelay == %1, lastRelay == %2, firstRelay >= lastRelay")
                          .arg(m_task.firstRelay())
                          .arg(m_task.lastRelay()));
}

bool LabThread::validateEvenSpan()
{
    return (m_task.lastRelay() - m_task.firstRelay()) % 2 != 0
        || refuseTest(QStringLiteral("firstRelay == %1, lastRelay == %2, (lastRelay - firstRelay) % 2 != 0")
                          .arg(m_task.firstRelay())
                          .arg(m_task.lastRelay()));
}

bool LabThread::validateSteps()
{
    // With one relay per half the upper pair would reach past the range.
    return m_task.lastRelay() - m_task.firstRelay() >= 3
        || refuseTest(QStringLiteral("firstRelay == %1, lastRelay == %2, lastRelay - firstRelay < 3")
                          .arg(m_task.firstRelay())
                          .arg(m_task.lastRelay()));
}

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

bool LabThread::validateSwitchTask()
{
    if (!validateHub() || !validateSwitch())
        return false;
    const quint8 identifier = m_task.hardwareIdentifier();
    const QVector<QPair<quint8, quint8>>& rowsRelays = m_task.rowsRelays();
    const QVector<quint8>& rows = m_task.rows();
    if (rowsRelays.isEmpty() && rows.isEmpty())
        return refuseTest(QStringLiteral("rowsRelays.isEmpty() && rows.isEmpty()"));
    const auto validRow = [this](quint8 row) {
        return row < Hardware::Switch::Property::Rows
            || refuseTest(QStringLiteral("row == %1, row >= Hardware::Switch::Property::Rows").arg(row));
    };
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
    const quint8 block = Assistant::switchHardwareIdentifierToBlock(identifier);
    if (!rows.isEmpty() && !Hardware::Switch::Property::Offs[block])
        return refuseTest(
            QStringLiteral("block == 0x%1, !rows.isEmpty() && !Hardware::Switch::Property::Offs[block]").arg(block));
    for (const quint8 row : rows) {
        if (!validRow(row))
            return false;
    }
    return true;
}

bool LabThread::validateToggleTask()
{
    if (!validateHub() || !validateCycles())
        return false;
    const quint8 identifier = m_task.hardwareIdentifier();
    if (Assistant::validateReceiverHardwareIdentifier(identifier)
        || identifier == Hardware::Transmitter::Property::HardwareIdentifier) {
        // These modules sit on hub 0 only.
        return m_task.hub() == 0
            || refuseTest(
                   QStringLiteral("hardwareIdentifier == 0x%1, hub == %2, hub != 0").arg(Bytes::hex(identifier, 2)).arg(m_task.hub()));
    }
    if (Assistant::validateSwitchHardwareIdentifier(identifier)
        || identifier == Hardware::TransmitterController::Property::HardwareIdentifier)
        return true;
    return refuseTest(QStringLiteral("hardwareIdentifier == 0x%1,").arg(Bytes::hex(identifier, 2)));
}

float LabThread::halfDifferenceMagnitude(const ReceiversData& positive, const ReceiversData& negative,
                                         quint8 hardwareIdentifier)
{
    return qAbs(halfDifference(positive, negative, hardwareIdentifier));
}

void LabThread::note(quint8 hub, quint8 first, quint8 second, bool extended)
{
    NoteBook::instance()->setNote(QStringLiteral("A - B: %1 - %2")
                                      .arg(HubElectrode(hub, first).toString(extended))
                                      .arg(HubElectrode(hub, second).toString(extended)));
}

void LabThread::verdict(const QString& lines, bool failed)
{
    m_report.setOk(!failed);
    m_report.setText(word(failed) + lines);
}

void LabThread::moduleConnectionTest(quint16, bool) {}

void LabThread::moduleReceiverTest(quint8, quint16, bool) {}

void LabThread::moduleSwitchTest(quint8, quint8, const QVector<QPair<quint8, quint8>>&, const QVector<quint8>&) {}

void LabThread::moduleToggleTest(quint8, quint8, quint16) {}

void LabThread::systemCableInsulationTest(quint8, quint8, quint8, quint16, quint16) {}

void LabThread::systemCableIntegrityTest(quint8, quint8, quint8) {}

void LabThread::systemContactTest(quint8, quint8, quint16, quint16) {}

void LabThread::systemExtensionTest() {}

void LabThread::systemSwitchRecoveryTest(quint8, quint16) {}

// Receiver calibration, polarity, relay matrix and transmitter tests.

#include <algorithm>
#include <cmath>

#include "Functions.h"
#include "Hubs.h"
#include "RelayMatrix.h"
#include "Settings.h"

namespace {

constexpr quint8 OutputCurrentReceiver = Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier;
constexpr quint8 OutputVoltageReceiver = Hardware::Receiver::OutputVoltage::Property::HardwareIdentifier;
constexpr quint8 Rows = Hardware::Switch::Property::Rows;
// Relays 0 and 65 put the transmitter's terminals on the rows.
constexpr quint8 FirstCableRelay = 0;
constexpr quint8 LastCableRelay = 65;
// Each input channel of the calibration test measures this against the
// output current, within the limit in percent.
constexpr float ReferenceResistance = 47.0f;
constexpr float DeviationLimit = 1.0f;

} // namespace

bool LabThread::testVoltage()
{
    bool changed = false;
    return txSet(TestVoltageIndex, changed) && (!changed || delay(10));
}

bool LabThread::switchRows(quint8 hub, quint8 firstRow, quint8 first, quint8 second)
{
    for (quint8 row = firstRow; row < Rows; ++row) {
        if (!swConfigure(hub, row, first) || !swConfigure(hub, row, second))
            return false;
    }
    return true;
}

bool LabThread::matrixMeasurement(quint8 hub, const QSet<quint8>& reaching, const QString& header)
{
    const RelayMatrix matrix(Rows);
    ReceiversData data(matrix.rowReceivers(), 1);
    if (!(swApply(hub) && delay(20) && positiveShot(data, 1) && swReset(hub) && delay(20)))
        return false;
    const RelayMatrix::Readings readings = matrix.readings(data, reaching);
    if (!RelayMatrix::failed(readings))
        return true;
    const RelayMatrix::Words words{tr("Row"), tr("Input voltage"), tr("mV"), m_okText, m_failText};
    m_report.setOk(false);
    m_report.setText(header + RelayMatrix::lines(readings, words));
    return false;
}

void LabThread::systemQuickSwitchTest(quint8 hub, quint8 firstRelay, quint8 lastRelay, quint16 cycles)
{
    const RelayMatrix matrix(Rows);
    if (!(response() && matrix.prepareReceivers(*this) && reset() && delay(20) && testVoltage()))
        return;
    const bool extended = Hubs::instance()->extended();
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
    for (quint16 cycle = 0; cycle < cycles; ++cycle) {
        for (quint8 lo = firstRelay; lo < lastRelay; ++lo) {
            if (!pair(cycle, tr("forward"), lo))
                return;
        }
        for (quint8 hi = lastRelay; hi > firstRelay; --hi) {
            if (!pair(cycle, tr("backward"), quint8(hi - 1)))
                return;
        }
    }
    m_report.setOk(true);
    m_report.setText(m_okText);
}

bool LabThread::fullSwitchRows(quint8 hub, bool extended, quint16 cycle, const QString& direction, quint8 every,
                               quint8 added)
{
    const quint8 lo = qMin(every, added);
    const quint8 hi = qMax(every, added);
    note(hub, lo, hi, extended);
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
        for (quint8 hi = lastRelay; hi > firstRelay; --hi) {
            if (!fullSwitchRows(hub, extended, cycle, tr("backward"), hi, quint8(hi - 1)))
                return;
        }
    }
    m_report.setOk(true);
    m_report.setText(m_okText);
}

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
            const QString header = QStringLiteral("%1\n%2: %3\n%4: %5\n%6: %7")
                                       .arg(m_failText, tr("Cycle"))
                                       .arg(cycle + 1)
                                       .arg(tr("Row"))
                                       .arg(row)
                                       .arg(tr("Step"));
            if (!(switchRowOff(hub, row, &UsualThread::swAMOff) && matrixMeasurement(hub, reaching, header.arg(m))
                  && switchRowOff(hub, row, &UsualThread::swBNOff) && matrixMeasurement(hub, reaching, header.arg(n))))
                return;
        }
        // Row 0 off on either side: no current, every row below.
        const QString header =
            QStringLiteral("%1\n%2: %3\n%4: %5").arg(m_failText, tr("Cycle")).arg(cycle + 1).arg(tr("Step"));
        if (!(switchRowOff(hub, 0, &UsualThread::swAMOff)
              && matrixMeasurement(hub, QSet<quint8>(), header.arg(QStringLiteral("A")))
              && switchRowOff(hub, 0, &UsualThread::swBNOff)
              && matrixMeasurement(hub, QSet<quint8>(), header.arg(QStringLiteral("B")))))
            return;
    }
    m_report.setOk(true);
    m_report.setText(m_okText);
}

void LabThread::systemReceiverCalibrationTest(quint16 samples, quint16 voltageIndex)
{
    QSet<quint8> measured = Assistant::inputVoltageReceiversHardwareIdentifiers();
    measured.insert(OutputCurrentReceiver);
    ReceiversData positive(measured, samples);
    ReceiversData negative(measured, samples);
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

    const float current = halfDifference(positive, negative, OutputCurrentReceiver);
    QString lines;
    bool failed = false;
    for (int c = 0; c < Hardware::Receiver::InputVoltage::Property::Channels; ++c) {
        const quint8 receiver = Hardware::Receiver::InputVoltage::Property::HardwareIdentifiers[c];
        const float resistance = qAbs(halfDifferenceMagnitude(positive, negative, receiver) / current);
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
    ReceiversData swapped(rowReceivers, 1);
    ReceiversData normal(rowReceivers, 1);
    // Both shots are positive: the swap alone turns the reading's sign.
    if (!(switchRows(0, 0, FirstCableRelay, LastCableRelay) && swApply(0) && delay(20) && testVoltage()
          && positiveShot(swapped, 1) && rxSwap(rowReceivers, false) && delay(10) && positiveShot(normal, 1)
          && swReset(0) && delay(20)))
        return;

    QList<quint8> receivers = rowReceivers.values();
    std::sort(receivers.begin(), receivers.end());
    QString lines;
    bool failed = false;
    for (const quint8 receiver : receivers) {
        const float a = Functions::average(swapped.receiverData(receiver));
        const float b = Functions::average(normal.receiverData(receiver));
        const bool receiverFailed = a > -RelayThreshold || b < RelayThreshold;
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

bool LabThread::controllerPulse(bool positive)
{
    return positive ? tcPositive() : tcNegative();
}

bool LabThread::transmitterPulse(bool positive)
{
    return positive ? txPositive() : txNegative();
}

bool LabThread::transmitterHalt()
{
    return txStop() && txDischarge();
}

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

bool LabThread::pulseTrain(Pulse pulse, Halt halt, bool positive, quint16 pulseTime, quint16 pause, quint16 cycles,
                           QString& text)
{
    const QSet<quint8>& outputs = Assistant::outputCurrentVoltageReceiversHardwareIdentifiers();
    QVector<float> currents(cycles, 0.0f);
    QVector<float> powers(cycles, 0.0f);
    QVector<float> resistances(cycles, 0.0f);
    QVector<float> voltages(cycles, 0.0f);
    // The sample of each pulse comes one sampling period after its start,
    // so the whole pulse lasts about pulseTime.
    const quint16 onTime = quint16(pulseTime - quint16(Assistant::measurementPeriod()));
    const quint16 t = Assistant::measurementTimeout(1);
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
        const float voltage =
            std::fma(-sign, a(second, OutputVoltageReceiver), sign * a(first, OutputVoltageReceiver)) * 0.5f;
        currents[cycle] = current;
        powers[cycle] = current * voltage;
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
