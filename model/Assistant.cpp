/*
 * Answers which hardware identifiers exist on a hub and whether a value is in range, and converts
 * identifiers, sample counts and voltage indexes. The identifier sets are built from the Hardware
 * tables on first use and handed out by const reference, so the validate functions and outside
 * callers share the same instances. The number of hubs and the sampling rate are read from Hubs
 * and Settings at each call, so results based on them follow a change there.
 */
#include "Assistant.h"

#include "Hardware.h"
#include "Hubs.h"
#include "Settings.h"

#include <cmath>

namespace {

// N is deduced from the array, so a table that grows is still inserted whole; duplicates collapse
// in the set.
template <std::size_t N>
void insertAll(QSet<quint8>& set, const quint8 (&identifiers)[N])
{
    for (quint8 identifier : identifiers)
        set.insert(identifier);
}

// Returned by value, so each caller gets a set of its own that it may extend.
QSet<quint8> outputReceivers()
{
    return {Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier,
            Hardware::Receiver::OutputVoltage::Property::HardwareIdentifier};
}

} // namespace

// Every set below is a function-local static built by its initialiser, which
// C++ runs exactly once even when two threads arrive together.

const QSet<quint8>& Assistant::hardwareIdentifiers(quint8 hub)
{
    // Hub 0 alone has the transmitter, its controller and the receivers. The other hubs have the
    // supply manager, the switches and both transceivers. Both sets are built on the first call,
    // whichever hub is asked for.
    static const QSet<quint8> resultA = [] {
        QSet<quint8> result{Hardware::SupplyManager::Property::HardwareIdentifier,
                            Hardware::Transmitter::Property::HardwareIdentifier,
                            Hardware::TransmitterController::Property::HardwareIdentifier};
        insertAll(result, Hardware::Switch::Property::HardwareIdentifiers);
        result.unite(outputReceivers());
        insertAll(result, Hardware::Receiver::InputVoltage::Property::HardwareIdentifiers);
        result.insert(Hardware::HLTransceiver::Property::HardwareIdentifier);
        return result;
    }();
    static const QSet<quint8> resultB = [] {
        QSet<quint8> result{Hardware::SupplyManager::Property::HardwareIdentifier};
        insertAll(result, Hardware::Switch::Property::HardwareIdentifiers);
        result.insert(Hardware::HLTransceiver::Property::HardwareIdentifier);
        result.insert(Hardware::LHTransceiver::Property::HardwareIdentifier);
        return result;
    }();
    // Every hub other than 0 gets the same set, even a number that validateHub would refuse.
    return hub == 0 ? resultA : resultB;
}

const QSet<quint8>& Assistant::receiversHardwareIdentifiers()
{
    static const QSet<quint8> result = [] {
        QSet<quint8> set = outputReceivers();
        insertAll(set, Hardware::Receiver::InputVoltage::Property::HardwareIdentifiers);
        return set;
    }();
    return result;
}

const QSet<quint8>& Assistant::inputVoltageReceiversHardwareIdentifiers()
{
    static const QSet<quint8> result = [] {
        QSet<quint8> set;
        insertAll(set, Hardware::Receiver::InputVoltage::Property::HardwareIdentifiers);
        return set;
    }();
    return result;
}

const QSet<quint8>& Assistant::outputCurrentVoltageReceiversHardwareIdentifiers()
{
    static const QSet<quint8> result = outputReceivers();
    return result;
}

const QSet<quint8>& Assistant::switchesHardwareIdentifiers()
{
    static const QSet<quint8> result = [] {
        QSet<quint8> set;
        insertAll(set, Hardware::Switch::Property::HardwareIdentifiers);
        return set;
    }();
    return result;
}

// The channel is the identifier's position in the table, so the order of that table is part of the
// contract.
quint8 Assistant::inputVoltageReceiverHardwareIdentifierToChannel(quint8 hardwareIdentifier)
{
    const auto& identifiers = Hardware::Receiver::InputVoltage::Property::HardwareIdentifiers;
    for (quint8 channel = 0; channel < Hardware::Receiver::InputVoltage::Property::Channels; ++channel) {
        if (identifiers[channel] == hardwareIdentifier)
            return channel;
    }
    return 255;
}

quint8 Assistant::switchHardwareIdentifierToBlock(quint8 hardwareIdentifier)
{
    const auto& identifiers = Hardware::Switch::Property::HardwareIdentifiers;
    for (quint8 block = 0; block < 4; ++block) {
        if (identifiers[block] == hardwareIdentifier)
            return block;
    }
    // 255 means that the identifier is no switch block. Callers must test for it before they use
    // the result as an index.
    return 255;
}

float Assistant::measurementPeriod()
{
    // Milliseconds per sample: 1000 / 60 is about 16.667, and 1000 / 50 is 20.
    return Settings::instance()->sixtySamplesPerSecond() ? 16.667f : 20.0f;
}

quint16 Assistant::measurementTimeout(quint16 samples)
{
    // Truncated toward zero; at most 500 samples keeps the sum in range.
    const float duration = float(samples) * measurementPeriod();
    // With 100 samples at 20 ms this is 2000 plus SoftTimeout; at 16.667 ms the product 1666.7 is
    // cut to 1666 first. The sum is formed in 32 bits and then narrowed to 16.
    return quint16(quint32(duration) + Hardware::Property::SoftTimeout);
}

bool Assistant::validateHub(quint8 hub)
{
    // Hubs count from 0: with two hubs, 0 and 1 pass and 2 does not.
    return hub < Hubs::instance()->hubs();
}

bool Assistant::validateHardwareIdentifier(quint8 hub, quint8 hardwareIdentifier)
{
    return hardwareIdentifiers(hub).contains(hardwareIdentifier);
}

bool Assistant::validateInputVoltageReceiverHardwareIdentifier(quint8 hardwareIdentifier)
{
    return inputVoltageReceiversHardwareIdentifiers().contains(hardwareIdentifier);
}

bool Assistant::validateReceiverHardwareIdentifier(quint8 hardwareIdentifier)
{
    return receiversHardwareIdentifiers().contains(hardwareIdentifier);
}

bool Assistant::validateSwitchHardwareIdentifier(quint8 hardwareIdentifier)
{
    return switchesHardwareIdentifiers().contains(hardwareIdentifier);
}

bool Assistant::validateSwitchHardwareIdentifierRelay(quint8 hardwareIdentifier, quint8 relay)
{
    const quint8 block = switchHardwareIdentifierToBlock(hardwareIdentifier);
    // This must come before the range test, which would otherwise index the relay tables with 255.
    if (block == 255)
        return false;
    // Both ends of the block's range are included.
    return relay >= Hardware::Switch::Property::FirstRelays[block]
        && relay <= Hardware::Switch::Property::LastRelays[block];
}

bool Assistant::validateSwitchRelay(quint8 relay)
{
    // Compares with the last relay of block 3 and sets no lower limit.
    return relay <= Hardware::Switch::Property::LastRelays[3];
}

bool Assistant::validateVoltageIndex(quint16 voltageIndex)
{
    return voltageIndex <= Hardware::Transmitter::Property::MaxVoltageIndex;
}

bool Assistant::validateOutputCurrentVoltage(float outputCurrent, float outputVoltage)
{
    // True as soon as one magnitude exceeds its limit, whatever its sign. The limits themselves do
    // not count: 5 with 5000 gives false, -6 with 0 gives true.
    return std::fabs(outputCurrent) > 5.0f || std::fabs(outputVoltage) > 5000.0f;
}

float Assistant::voltageIndexToVoltage(quint16 voltageIndex)
{
    // Linear, with index 2047 as full scale: 0 gives 0, 2047 gives 500000 and 1024 about 250122.
    // The index is not checked here, so a larger one gives a voltage above full scale.
    const float fraction = float(voltageIndex) / 2047.0f;
    return fraction * 500000.0f;
}
