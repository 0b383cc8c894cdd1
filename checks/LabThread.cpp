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

void LabThread::systemFullSwitchTest(quint8, quint8, quint8, quint16) {}

void LabThread::systemMultiHubSwitchTest(quint8, quint16) {}

void LabThread::systemQuickSwitchTest(quint8, quint8, quint8, quint16) {}

void LabThread::systemReceiverCalibrationTest(quint16, quint16) {}

void LabThread::systemReceiverPolarityTest() {}

void LabThread::systemTransmitterControllerTest(bool, quint16, quint16, quint16) {}

void LabThread::systemTransmitterTest(bool, quint16, quint16, quint16, quint16) {}
