/*
 * Holds one set of parameters that all laboratory tests share, with the test number saying which
 * test is wanted. The fields have no setters, so they keep their defaults until fromByteArray()
 * replaces them. The test number and both lists come first in the body, followed by the scalars.
 */
#pragma once

#include <QPair>
#include <QVector>

#include "Task.h"

// One laboratory test and its parameters.
class LabTask : public Task
{
public:
    // Any 32-bit value of the body is held; the validation refuses the rest.
    enum Test : qint32 {
        // These numbers travel in the encoded body, so renumbering one would change what an
        // existing body asks for.
        ModuleConnectionTest = 1,
        ModuleReceiverTest = 2,
        ModuleSwitchTest = 3,
        ModuleToggleTest = 4,
        SystemCableInsulationTest = 5,
        SystemCableIntegrityTest = 6,
        SystemContactTest = 7,
        SystemExtensionTest = 8,
        SystemFullSwitchTest = 9,
        SystemMultiHubSwitchTest = 10,
        SystemQuickSwitchTest = 11,
        SystemReceiverCalibrationTest = 12,
        SystemReceiverPolarityTest = 13,
        SystemSwitchRecoveryTest = 14,
        SystemTransmitterControllerTest = 15,
        SystemTransmitterTest = 16,
    };

    // LabReport returns the same code. The timeout() of the base class is left as inherited.
    int code() const override { return 8; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;

    // May lie outside the enumerators, so a switch over it needs a path for other values.
    Test test() const { return m_test; }
    // Pairs (row, relay) to connect.
    const QVector<QPair<quint8, quint8>>& rowsRelays() const { return m_rowsRelays; }
    // Rows to switch off.
    const QVector<quint8>& rows() const { return m_rows; }
    quint8 hub() const { return m_hub; }
    quint8 hardwareIdentifier() const { return m_hardwareIdentifier; }
    quint8 firstRelay() const { return m_firstRelay; }
    quint8 lastRelay() const { return m_lastRelay; }
    quint16 cycles() const { return m_cycles; }
    quint16 pulse() const { return m_pulse; }
    quint16 pause() const { return m_pause; }
    quint16 samples() const { return m_samples; }
    quint16 voltageIndex() const { return m_voltageIndex; }
    bool convert() const { return m_convert; }
    bool positive() const { return m_positive; }
    bool plus() const { return m_plus; }

private:
    // 0 matches no enumerator, so a task that was never decoded names no test.
    Test m_test = Test(0);
    QVector<QPair<quint8, quint8>> m_rowsRelays;
    QVector<quint8> m_rows;
    quint8 m_hub = 0;
    quint8 m_hardwareIdentifier = 0;
    quint8 m_firstRelay = 0;
    quint8 m_lastRelay = 0;
    quint16 m_cycles = 0;
    quint16 m_pulse = 0;
    quint16 m_pause = 0;
    quint16 m_samples = 0;
    quint16 m_voltageIndex = 0;
    bool m_convert = false;
    // The one flag that starts out true; a decode overwrites it like the others.
    bool m_positive = true;
    bool m_plus = false;
};
