/*
 * Gives the measuring tasks their common steps, from validating channels to firing pulses and
 * reading them. The steps return bool and are mostly chained with &&, so the first failure skips
 * what follows and its false travels up to the task. ResistanceThread shows a typical path: supply
 * check, receiver set-up, reset, pulse source, relay switching, then the shots. A wait belongs to
 * the step that makes it necessary, so callers need not add one. Channels must have passed
 * validateChain before they are switched, because the row table relies on neighbours sharing an
 * electrode.
 */
#include "MeasurementThread.h"

#include <QElapsedTimer>

#include <cmath>

#include "Assistant.h"
#include "Functions.h"
#include "Hardware.h"
#include "Hubs.h"
#include "ReceiversData.h"
#include "Settings.h"

MeasurementThread::MeasurementThread(const QString& className, QObject* parent)
    : TaskThread(className, parent)
{
}

MeasurementThread::~MeasurementThread() = default;

// QMap iterates in ascending key order, so an even channel overwrites the entry that the odd
// channel below it opened. This loses nothing only because validateChain has made the shared
// electrode equal. Channel 1 alone gives entry 0 = (M1, M1) and entry 2 = (N1, N1); with channel 3
// added, entry 2 becomes (N1, M3), so one row serves both odd channels although channel 2 is not
// measured.
MeasurementThread::RowTable MeasurementThread::rowTable(const Channels& channels)
{
    RowTable rows;
    for (auto channel = channels.cbegin(); channel != channels.cend(); ++channel) {
        const quint8 k = channel.key();
        const HubElectrode& m = channel.value().first;
        const HubElectrode& n = channel.value().second;
        if (k % 2 == 0) {
            rows[k] = qMakePair(m, n);
            continue;
        }
        // The validation made these equal to what the even neighbours write.
        const quint8 left = quint8(k - 1);
        const quint8 right = quint8(k + 1);
        // A missing entry means that neither channel k - 1 nor channel k - 2 is in the task. The
        // electrode then fills both sides, which switchPotentialElectrodes recognises by second ==
        // first and configures once.
        if (rows.contains(left))
            rows[left].second = m;
        else
            rows.insert(left, qMakePair(m, m));
        if (rows.contains(right))
            rows[right].first = n;
        else
            rows.insert(right, qMakePair(n, n));
    }
    return rows;
}

// Subtracting the means cancels an offset that both halves share: 105 and -95 give 100, although
// each is shifted by 5.
float MeasurementThread::halfDifference(const ReceiversData& positive, const ReceiversData& negative,
                                        quint8 hardwareIdentifier)
{
    return (Functions::average(positive.receiverData(hardwareIdentifier))
            - Functions::average(negative.receiverData(hardwareIdentifier)))
        * 0.5f;
}

// Channel numbers become indexes into HardwareIdentifiers in switchPotentialElectrodes, so the
// upper bound has to be enforced before any switching.
bool MeasurementThread::validateChannelNumber(quint8 channel)
{
    if (channel < Hardware::Receiver::InputVoltage::Property::Channels)
        return true;
    return refuse(QStringLiteral("channel == %1, channel >= Hardware::Receiver::InputVoltage::Property::Channels")
                      .arg(channel));
}

bool MeasurementThread::validateChannelHub(quint8 channel, char side, quint8 hub)
{
    if (Assistant::validateHub(hub))
        return true;
    // The marker %2 occurs twice and a single arg call fills both places: channel 3, side 'm' and
    // hub 9 give "channel == 3, mHub == 9, !Assistant::validateHub(mHub)".
    return refuse(QStringLiteral("channel == %1, %2Hub == %3, !Assistant::validateHub(%2Hub)")
                      .arg(channel)
                      .arg(QLatin1Char(side))
                      .arg(hub));
}

bool MeasurementThread::validateChannelRelay(quint8 channel, char side, quint8 relay)
{
    if (Assistant::validateSwitchRelay(relay))
        return true;
    return refuse(QStringLiteral("channel == %1, %2Electrode == %3, !Assistant::validateSwitchRelay(%2Electrode)")
                      .arg(channel)
                      .arg(QLatin1Char(side))
                      .arg(relay));
}

// Looking at odd channels alone covers each adjacent pair, since one of two neighbours is odd, and
// k - 1 cannot wrap because an odd k is at least 1. If channel 1 has N = 0:6, channel 2 must have
// M = 0:6. An absent neighbour sets no condition, so channels 1 and 3 without channel 2 may differ
// in N and M.
bool MeasurementThread::validateChain(const Channels& channels)
{
    for (auto channel = channels.cbegin(); channel != channels.cend(); ++channel) {
        const quint8 k = channel.key();
        if (k % 2 == 0)
            continue;
        const HubElectrode& m = channel.value().first;
        const HubElectrode& n = channel.value().second;
        const auto left = channels.constFind(quint8(k - 1));
        if (left != channels.cend() && left.value().second != m)
            return refuse(QStringLiteral("channel == %1, leftN == %2:%3, channelM == %4:%5, leftN != channelM")
                              .arg(k)
                              .arg(left.value().second.hub())
                              .arg(left.value().second.electrode())
                              .arg(m.hub())
                              .arg(m.electrode()));
        const auto right = channels.constFind(quint8(k + 1));
        if (right != channels.cend() && right.value().first != n)
            return refuse(QStringLiteral("channel == %1, rightM == %2:%3, channelN == %4:%5, rightM != channelN")
                              .arg(k)
                              .arg(right.value().first.hub())
                              .arg(right.value().first.electrode())
                              .arg(n.hub())
                              .arg(n.electrode()));
    }
    return true;
}

// Hub 0 is held to a stricter rule than the hubs in checkHub: both supplies must reach the minimum
// and circuitBreaker must be true. A voltage exactly at the minimum passes. The external supply is
// tested first, so it is the one named when both are low.
bool MeasurementThread::checkHead()
{
    float external = 0.0f;
    float internal = 0.0f;
    bool circuitBreaker = false;
    bool batteryCharge = false;
    if (!hardResponse(0, Assistant::hardwareIdentifiers(0)) || !smCharge(0, true)
        || !smSupplyVoltage(0, external, internal, circuitBreaker, batteryCharge))
        return false;
    // Plain float comparisons: a NaN reading is not low.
    const float minimum = Hardware::SupplyManager::Property::MinSupplyVoltage;
    if (external < minimum)
        return fail(Hardware::ServerSide::Error::LowExternalSupplyVoltage(),
                    QStringLiteral("checkHead, extSupplyVoltage == %1, extSupplyVoltage < "
                                   "Hardware::SupplyManager::Property::MinSupplyVoltage")
                        .arg(double(external)));
    if (internal < minimum)
        return fail(Hardware::ServerSide::Error::LowInternalSupplyVoltage(),
                    QStringLiteral("checkHead, intSupplyVoltage == %1, intSupplyVoltage < "
                                   "Hardware::SupplyManager::Property::MinSupplyVoltage")
                        .arg(double(internal)));
    if (!circuitBreaker)
        return fail(Hardware::ServerSide::Error::CircuitBreakerTripped(), QStringLiteral("checkHead, !circuitBreaker"));
    return true;
}

bool MeasurementThread::checkHub(quint8 hub)
{
    float external = 0.0f;
    float internal = 0.0f;
    // The call fills the breaker and battery values too, but they are not judged here:
    // SensorsThread likewise takes the breaker state from hub 0 alone.
    bool circuitBreaker = false;
    bool batteryCharge = false;
    if (!hardResponse(hub, Assistant::hardwareIdentifiers(hub))
        || !smSupplyVoltage(hub, external, internal, circuitBreaker, batteryCharge))
        return false;
    // One good supply is enough on a further hub.
    const float minimum = Hardware::SupplyManager::Property::MinSupplyVoltage;
    if (external < minimum && internal < minimum)
        return fail(Hardware::ServerSide::Error::LowExternalSupplyVoltage(),
                    QStringLiteral("checkHub, hub == %1, extSupplyVoltage == %2, intSupplyVoltage == %3, "
                                   "extSupplyVoltage < Hardware::SupplyManager::Property::MinSupplyVoltage && "
                                   "intSupplyVoltage < Hardware::SupplyManager::Property::MinSupplyVoltage")
                        .arg(hub)
                        .arg(double(external))
                        .arg(double(internal)));
    return true;
}

// Starts at 1 because checkHead covers hub 0; with a single hub the loop does not run and the
// result is true.
bool MeasurementThread::checkHubs()
{
    for (quint8 hub = 1; hub < Hubs::instance()->hubs(); ++hub) {
        if (!checkHub(hub))
            return false;
    }
    return true;
}

bool MeasurementThread::makeCheck()
{
    return checkHead() && checkHubs();
}

// One 20 ms wait serves all hubs, since it begins after the last of them was told to apply. Its
// result is returned, so a failed wait counts as a failed step.
bool MeasurementThread::apply()
{
    for (quint8 hub = 0; hub < Hubs::instance()->hubs(); ++hub) {
        if (!swApply(hub))
            return false;
    }
    return delay(20);
}

bool MeasurementThread::reset()
{
    for (quint8 hub = 0; hub < Hubs::instance()->hubs(); ++hub) {
        if (!swReset(hub))
            return false;
    }
    return delay(20);
}

// The receivers are switched off before their rate is touched, and the 100 ms wait is spent only
// when the rate really changed. Clearing the swap here matters because switchPotentialElectrodes
// only ever sets it to true: without this step a swap from an earlier set-up would stay in force.
bool MeasurementThread::makeInitAll()
{
    const QSet<quint8>& receivers = Assistant::receiversHardwareIdentifiers();
    bool changed = false;
    return rxSet(receivers, false) && rxRate(receivers, Settings::instance()->sixtySamplesPerSecond(), changed)
        && (!changed || delay(100)) && rxSwap(receivers, false) && delay(10) && reset();
}

bool MeasurementThread::response()
{
    for (quint8 hub = 0; hub < Hubs::instance()->hubs(); ++hub) {
        if (!hardResponse(hub, Assistant::hardwareIdentifiers(hub)))
            return false;
    }
    return true;
}

// The controller is set in both cases, so choosing the transmitter also passes false to tcSet.
// With tanrow the voltage index goes unused and the work ends there; otherwise the transmitter
// gets its index. Each 10 ms wait is skipped when nothing changed.
bool MeasurementThread::pulseSource(bool tanrow, quint16 voltageIndex)
{
    bool changed = false;
    if (!tcSet(tanrow, changed) || (changed && !delay(10)))
        return false;
    if (tanrow)
        return true;
    return txSet(voltageIndex, changed) && (!changed || delay(10));
}

bool MeasurementThread::txtc(quint16 voltageIndex)
{
    return pulseSource(Settings::instance()->tanrow(), voltageIndex);
}

bool MeasurementThread::tctx(quint16 voltageIndex)
{
    return pulseSource(false, voltageIndex);
}

// This and the next three methods read the setting anew at each call, so it must stay the same
// from txtc until discharge. After tctx use the shots instead, which address the transmitter
// whatever the setting is.
bool MeasurementThread::positive()
{
    return Settings::instance()->tanrow() ? tcPositive() : txPositive();
}

bool MeasurementThread::negative()
{
    return Settings::instance()->tanrow() ? tcNegative() : txNegative();
}

bool MeasurementThread::stop()
{
    return Settings::instance()->tanrow() ? tcStop() : txStop();
}

bool MeasurementThread::discharge()
{
    // The external transmitter discharges itself.
    return Settings::instance()->tanrow() ? true : txDischarge();
}

// The 40 ms wait puts the sampling inside the established pulse, and the stop has to precede the
// discharge. A step that fails skips the rest, including txStop and txDischarge.
bool MeasurementThread::shot(bool positive, ReceiversData& data, quint16 samples)
{
    return (positive ? txPositive() : txNegative()) && delay(40)
        && rxStart(samples) && rxGet(data, Assistant::measurementTimeout(samples), true) && txStop()
        && txDischarge() && delay(20);
}

bool MeasurementThread::positiveShot(ReceiversData& data, quint16 samples)
{
    return shot(true, data, samples);
}

bool MeasurementThread::negativeShot(ReceiversData& data, quint16 samples)
{
    return shot(false, data, samples);
}

bool MeasurementThread::testPulsePair(ReceiversData& positive, ReceiversData& negative, quint16 samples)
{
    return positiveShot(positive, samples) && negativeShot(negative, samples);
}

bool MeasurementThread::holdOpenPulse(const QElapsedTimer& clock, const QString& step, quint16 voltageIndex,
                                      quint16 samples, float divisor, float target, quint16 duration,
                                      float& resistance)
{
    const quint8 current = Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier;
    const quint8 voltage = Hardware::Receiver::OutputVoltage::Property::HardwareIdentifier;
    const quint16 timeout = Assistant::measurementTimeout(samples);
    for (;;) {
        ReceiversData data(Assistant::outputCurrentVoltageReceiversHardwareIdentifiers(), samples);
        if (!rxStart(samples) || !rxGet(data, timeout, true))
            return false;
        // The magnitudes make the result independent of sign. A mean current of -40 with divisor 2
        // gives 40 x 0.5 / 2 = 10, and an output voltage of 5000 then gives a resistance of 500.
        const float currentTerm = std::fabs(Functions::average(data.receiverData(current))) * 0.5f / divisor;
        const float outputVoltage = std::fabs(Functions::average(data.receiverData(voltage)));
        if (!checkOutputVoltage(step, outputVoltage, voltageIndex))
            return false;
        resistance = outputVoltage / currentTerm;
        // Both limits are tested after a reading, so the last one may end later than duration.
        // Zero current makes the ratio infinite, which meets a finite target at once; a NaN ratio
        // never does, and then only the clock ends the loop.
        if (resistance >= target || clock.elapsed() >= duration)
            break;
    }
    return txStop() && txDischarge() && delay(20);
}

// Expects a magnitude, since a negative voltage fails as too low. The finite test is needed
// because NaN compares false with the limit and would otherwise pass. For an index voltage of 100,
// 49.9 fails and 50 passes.
bool MeasurementThread::checkOutputVoltage(const QString& step, float voltage, quint16 voltageIndex)
{
    // An output that cannot be read is no working output either.
    if (!std::isfinite(voltage) || voltage < Assistant::voltageIndexToVoltage(voltageIndex) * 0.5f)
        return fail(Hardware::ServerSide::Error::TransmitterDoesNotWork(),
                    step
                        + QStringLiteral(", outputVoltage == %1, "
                                         "outputVoltage < Assistant::voltageIndexToVoltage(voltageIndex) / 2.0f")
                              .arg(double(voltage), 0, 'f', 3));
    return true;
}

bool MeasurementThread::setOutputReceivers()
{
    const QSet<quint8>& outputs = Assistant::outputCurrentVoltageReceiversHardwareIdentifiers();
    bool changed = false;
    return rxSet(Assistant::inputVoltageReceiversHardwareIdentifiers(), false) && rxSet(outputs, true)
        && rxRate(outputs, Settings::instance()->sixtySamplesPerSecond(), changed) && (!changed || delay(100));
}

// Row 0 stands for the current lines; the potential rows start at 1, so the two kinds of switching
// do not collide.
bool MeasurementThread::switchCurrentElectrodes(quint8 hub, quint8 a, quint8 b)
{
    return swConfigure(hub, 0, a) && swConfigure(hub, 0, b) && swApply(hub) && delay(20);
}

bool MeasurementThread::switchPotentialElectrodes(const Channels& channels)
{
    const RowTable rows = rowTable(channels);
    for (auto entry = rows.cbegin(); entry != rows.cend(); ++entry) {
        const quint8 k = entry.key();
        // Keys are even, so channel 0 gives row 1, channel 2 gives row 2 and channel 12 gives row
        // 7.
        const quint8 row = quint8(k / 2 + 1);
        const HubElectrode& first = entry.value().first;
        const HubElectrode& second = entry.value().second;
        if (!swConfigure(first.hub(), row, first.electrode()))
            return false;
        if (second != first && !swConfigure(second.hub(), row, second.electrode()))
            return false;
        // On one hub, M on relay 9 and N on relay 4 swap the receiver, while 4 and 9 leave it
        // alone. Across two hubs relay numbers are not compared; instead the M hub gets swBNOff
        // and the N hub swAMOff for this row.
        if (first.hub() == second.hub()) {
            if (first.electrode() > second.electrode()
                && !rxSwap(Hardware::Receiver::InputVoltage::Property::HardwareIdentifiers[k], true))
                return false;
        } else if (!swBNOff(first.hub(), row) || !swAMOff(second.hub(), row)) {
            return false;
        }
    }
    return delay(10) && apply();
}
