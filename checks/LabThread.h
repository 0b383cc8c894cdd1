#pragma once

#include <QPair>
#include <QString>
#include <QVector>

#include "LabReport.h"
#include "LabTask.h"
#include "MeasurementThread.h"
#include "RelayMatrix.h"

class ReceiversData;

// The laboratory checks of the modules, the cables and the switch matrix:
// one of sixteen tests per task. A test reports through ok, samples and a
// verdict text; a failed module operation ends the run with its error text.
// The transmitter is driven directly, whatever the tanrow setting holds; only
// the controller's own test (15) goes through the controller.
class LabThread : public MeasurementThread
{
    Q_OBJECT

public:
    LabThread(const LabTask& task, QObject* parent);
    ~LabThread() override;

    bool validateTask() override;

    // Converted input-voltage readings are clamped here: with the test
    // voltage on its measuring pair a receiver reads exactly this.
    static constexpr float RelayThreshold = RelayMatrix::Threshold;
    // The fixed transmitter setting of the tests that watch the relays.
    static constexpr quint16 TestVoltageIndex = RelayMatrix::TestVoltageIndex;

protected:
    void run() override;

private:
    // Calls the function of the task's test with the task's fields.
    void test();

    // Validation rules; each refuses with its own diagnostic.
    bool refuseTest(const QString& diagnostic);
    bool validateToolBoard();
    bool validateHub();
    bool validateCycles();
    bool validateSamples();
    bool validateVoltageIndex();
    bool validateFirstRelay();
    bool validateLastRelay();
    bool validateRelayOrder();
    bool validateEvenSpan();
    bool validateSteps();
    bool validatePulse();
    bool validatePause();
    bool validateReceiver();
    bool validateSwitch();
    bool validateSwitchTask();
    bool validateToggleTask();

    // The magnitude of the half difference.
    static float halfDifferenceMagnitude(const ReceiversData& positive, const ReceiversData& negative,
                                         quint8 hardwareIdentifier);
    // "A - B: first - second" on the given hub.
    static void note(quint8 hub, quint8 first, quint8 second, bool extended);
    // The verdict word in front of the result lines, and ok.
    void verdict(const QString& lines, bool failed);
    // The bracketed word at the end of a result line.
    const QString& word(bool failed) const { return failed ? m_failText : m_okText; }

    // Applies one block's configuration for 100 ms, then releases it.
    bool toggle(quint8 hub, quint8 hardwareIdentifier);
    // After a failed measuring step: transmitter stopped and discharged,
    // then the hub's relays released. False when the transmitter could not
    // be stopped and discharged: the relays then stay as they are for the
    // recovery, and the test ends.
    bool secure(quint8 hub);

    // Module tests.
    void moduleConnectionTest(quint16 cycles, bool convert);
    void moduleReceiverTest(quint8 hardwareIdentifier, quint16 samples, bool convert);
    void moduleSwitchTest(quint8 hub, quint8 hardwareIdentifier, const QVector<QPair<quint8, quint8>>& rowsRelays,
                          const QVector<quint8>& rows);
    void moduleToggleTest(quint8 hub, quint8 hardwareIdentifier, quint16 cycles);

    // Cable, contact, extension and switch-recovery tests.
    void systemCableInsulationTest(quint8 hub, quint8 firstRelay, quint8 lastRelay, quint16 samples,
                                   quint16 voltageIndex);
    void systemCableIntegrityTest(quint8 hub, quint8 firstRelay, quint8 lastRelay);
    void systemContactTest(quint8 hub, quint8 firstRelay, quint16 voltageIndex, quint16 cycles);
    void systemExtensionTest();
    void systemSwitchRecoveryTest(quint8 hub, quint16 cycles);

    LabTask m_task;
    LabReport m_report;
    const QString m_okText;
    const QString m_failText;

    // Receiver calibration, polarity, relay matrix and transmitter tests.
    void systemFullSwitchTest(quint8 hub, quint8 firstRelay, quint8 lastRelay, quint16 cycles);
    void systemMultiHubSwitchTest(quint8 hub, quint16 cycles);
    void systemQuickSwitchTest(quint8 hub, quint8 firstRelay, quint8 lastRelay, quint16 cycles);
    void systemReceiverCalibrationTest(quint16 samples, quint16 voltageIndex);
    void systemReceiverPolarityTest();
    void systemTransmitterControllerTest(bool positive, quint16 pulse, quint16 pause, quint16 cycles);
    void systemTransmitterTest(bool positive, quint16 pulse, quint16 pause, quint16 voltageIndex, quint16 cycles);

    // The transmitter at the test voltage index.
    bool testVoltage();
    // Both relays on the rows from firstRow to the last, first before second.
    bool switchRows(quint8 hub, quint8 firstRow, quint8 first, quint8 second);
    // One switching of a relay matrix test: apply, one positive shot, release.
    // The row receivers in `reaching` must read the relay threshold, the
    // others less. False when the test stops: a module operation failed, or
    // a reading did not, and the report then holds the header and readings.
    bool matrixMeasurement(quint8 hub, const QSet<quint8>& reaching, const QString& header);
    // The eight measurements of one pair in the full switch test: `every`
    // on all rows, `added` on row 0 and on the row under test.
    bool fullSwitchRows(quint8 hub, bool extended, quint16 cycle, const QString& direction, quint8 every,
                        quint8 added);
    // Relays 0 and 65 on every row, `row` switched off on one side by `off`.
    using RowOff = bool (UsualThread::*)(quint8 hub, quint8 row);
    bool switchRowOff(quint8 hub, quint8 row, RowOff off);

    // The pulse sources of the transmitter tests: a pulse of either
    // polarity, and its end.
    using Pulse = bool (LabThread::*)(bool positive);
    using Halt = bool (LabThread::*)();
    bool controllerPulse(bool positive);
    bool transmitterPulse(bool positive);
    bool transmitterHalt();
    // Receivers 7 and 8 on at the set rate, every answering input receiver off.
    bool outputReceivers();
    // The pulse pairs and the four mean values; the text on success.
    bool pulseTrain(Pulse pulse, Halt halt, bool positive, quint16 pulseTime, quint16 pause, quint16 cycles,
                    QString& text);
};
