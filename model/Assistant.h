#pragma once

#include <QSet>
#include <QtGlobal>

// The rules that turn the instrument description into answers: which
// identifiers exist on a hub, which relay belongs to which switch block, how
// a voltage index becomes a voltage, how long a sample collection may take.
// The identifier sets are built complete on first use and never change, so
// any thread may read them without a lock. Their order is not fixed.
class Assistant
{
public:
    Assistant() = delete;

    static const QSet<quint8>& hardwareIdentifiers(quint8 hub);
    static const QSet<quint8>& receiversHardwareIdentifiers();
    static const QSet<quint8>& inputVoltageReceiversHardwareIdentifiers();
    static const QSet<quint8>& outputCurrentVoltageReceiversHardwareIdentifiers();
    static const QSet<quint8>& switchesHardwareIdentifiers();

    // 255 for an identifier that is no input-voltage receiver or switch block.
    static quint8 inputVoltageReceiverHardwareIdentifierToChannel(quint8 hardwareIdentifier);
    static quint8 switchHardwareIdentifierToBlock(quint8 hardwareIdentifier);

    // Sampling period in ms and the reply limit for collecting n samples.
    static float measurementPeriod();
    static quint16 measurementTimeout(quint16 samples);

    static bool validateHub(quint8 hub);
    static bool validateHardwareIdentifier(quint8 hub, quint8 hardwareIdentifier);
    static bool validateInputVoltageReceiverHardwareIdentifier(quint8 hardwareIdentifier);
    static bool validateReceiverHardwareIdentifier(quint8 hardwareIdentifier);
    static bool validateSwitchHardwareIdentifier(quint8 hardwareIdentifier);
    static bool validateSwitchHardwareIdentifierRelay(quint8 hardwareIdentifier, quint8 relay);
    static bool validateSwitchRelay(quint8 relay);
    static bool validateVoltageIndex(quint16 voltageIndex);
    // True when the transmitter produced an output.
    static bool validateOutputCurrentVoltage(float outputCurrent, float outputVoltage);

    // Output voltage in mV of a transmitter voltage index.
    static float voltageIndexToVoltage(quint16 voltageIndex);
};
