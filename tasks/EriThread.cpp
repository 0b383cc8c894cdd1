/*
 * Measures the voltages of the M-N channels while pulses of alternating polarity are sent through
 * A and B. run() validates the task, connects the electrodes, sets the voltage, from two probe
 * pulses unless tanrow is set, and then repeats pulse and pause until the stacked values are
 * steady or the cycle limit is reached. Each stage relies on the receivers and switches set before
 * it, and the first failure ends the chain. The limits and timings come from the Settings
 * singleton, not from the task.
 */
#include "EriThread.h"

#include <QChar>
#include <QElapsedTimer>
#include <QList>
#include <QSet>

#include <cmath>

#include "Assistant.h"
#include "Functions.h"
#include "Hardware.h"
#include "NoteBook.h"
#include "ReceiversData.h"
#include "Settings.h"
#include "ToolBoard.h"

namespace {

// The cycle index and the report's cycle count are 8 bits wide: at most 255
// cycles, that is maximumStackings + 2 <= 255.
constexpr int MaxStackings = 253;

// Indexes the table without a range check: the channel must be below Channels.
quint8 channelReceiver(quint8 channel)
{
    return Hardware::Receiver::InputVoltage::Property::HardwareIdentifiers[channel];
}

} // namespace

// The reverse of channelReceiver(), shared by all objects of the class: receiver identifier to
// channel. makeCycles() uses it to file readings under their channel.
QMap<quint8, quint8> EriThread::m_inputVoltageReceiversHardwareIdentifiersChannels;

EriThread::EriThread(const EriTask& task, QObject* parent)
    : MeasurementThread(QStringLiteral("EriThread"), parent), m_task(task)
{
    m_report.setIdentifier(m_task.identifier());
    if (m_inputVoltageReceiversHardwareIdentifiersChannels.isEmpty()) {
        for (quint8 channel = 0; channel < Hardware::Receiver::InputVoltage::Property::Channels; ++channel)
            m_inputVoltageReceiversHardwareIdentifiersChannels.insert(channelReceiver(channel), channel);
    }
}

EriThread::~EriThread() = default;

void EriThread::run()
{
    beginRun();
    // makeTxSet leaves the index alone with the external transmitter.
    quint16 voltageIndex = 0;
    if (validateTask()) {
        m_report.reset();
        // The order matters: the initial state first, then the electrodes, the voltage and the
        // channel receivers, and the measuring pulses last. The final makeInitAll() is reached
        // only after complete cycles, and its answer is not used.
        if (makeCheck() && makeInitAll() && makeSwRx() && makeTxSet(voltageIndex) && makeRxSet()
            && makeCycles(voltageIndex))
            makeInitAll();
    }
    endRun(&m_report);
}

bool EriThread::validateTask()
{
    if (ToolBoard::on())
        return refuse(QStringLiteral("ToolBoard::on()"));

    const HubElectrode& a = m_task.abHubsElectrodes().first;
    const HubElectrode& b = m_task.abHubsElectrodes().second;
    if (!Assistant::validateHub(a.hub()))
        return refuse(QStringLiteral("aHub == %1, !Assistant::validateHub(aHub)").arg(a.hub()));
    if (!Assistant::validateHub(b.hub()))
        return refuse(QStringLiteral("bHub == %1, !Assistant::validateHub(bHub)").arg(b.hub()));
    if (!Assistant::validateSwitchRelay(a.electrode()))
        return refuse(
            QStringLiteral("aElectrode == %1, !Assistant::validateSwitchRelay(aElectrode)").arg(a.electrode()));
    if (!Assistant::validateSwitchRelay(b.electrode()))
        return refuse(
            QStringLiteral("bElectrode == %1, !Assistant::validateSwitchRelay(bElectrode)").arg(b.electrode()));
    // On one hub A must be the lower electrode, which also excludes A equal to B: 1:5 with 1:3 or
    // 1:5 is refused, while 1:5 with 2:3 passes.
    if (a.hub() == b.hub() && a.electrode() >= b.electrode())
        return refuse(QStringLiteral("aHub == %1, aElectrode == %2, bElectrode == %3, aHub == bHub && "
                                     "aElectrode >= bElectrode")
                          .arg(a.hub())
                          .arg(a.electrode())
                          .arg(b.electrode()));
    if (m_task.channelsMnHubsElectrodes().isEmpty())
        return refuse(QStringLiteral("channelsMnHubsElectrodes.isEmpty()"));
    if (!validateChannels() || !validateChain(m_task.channelsMnHubsElectrodes()))
        return false;

    const quint8 maximumStackings = Settings::instance()->maximumStackings();
    // Checked here since makeCycles() counts cycles in 8 bits: 253 gives 255 cycles and a last
    // index of 254, while 254 would give 256.
    if (maximumStackings > MaxStackings)
        return refuse(QStringLiteral("maximumStackings == %1, maximumStackings > %2")
                          .arg(maximumStackings)
                          .arg(MaxStackings));
    return true;
}

// Checks the channels in ascending order and stops at the first fault. Compared are the electrodes
// within a channel and against A and B, but not those of two different channels.
bool EriThread::validateChannels()
{
    const HubElectrode& a = m_task.abHubsElectrodes().first;
    const HubElectrode& b = m_task.abHubsElectrodes().second;
    const Channels& channels = m_task.channelsMnHubsElectrodes();
    for (auto channel = channels.cbegin(); channel != channels.cend(); ++channel) {
        const quint8 k = channel.key();
        const HubElectrode& m = channel.value().first;
        const HubElectrode& n = channel.value().second;
        if (!validateChannelNumber(k) || !validateChannelHub(k, 'm', m.hub()) || !validateChannelHub(k, 'n', n.hub())
            || !validateChannelRelay(k, 'm', m.electrode()) || !validateChannelRelay(k, 'n', n.electrode()))
            return false;

        // One electrode never serves two lines.
        struct Clash {
            const HubElectrode& electrode;
            const HubElectrode& other;
            const char* text;
        };
        const Clash clashes[] = {
            {m, n, "channel == %1, mHub == %2, mElectrode == %3, mHub == nHub && mElectrode == nElectrode"},
            {m, a, "channel == %1, mHub == %2, mElectrode == %3, mHub == aHub && mElectrode == aElectrode"},
            {m, b, "channel == %1, mHub == %2, mElectrode == %3, mHub == bHub && mElectrode == bElectrode"},
            {n, a, "channel == %1, nHub == %2, nElectrode == %3, nHub == aHub && nElectrode == aElectrode"},
            {n, b, "channel == %1, nHub == %2, nElectrode == %3, nHub == bHub && nElectrode == bElectrode"},
        };
        for (const Clash& clash : clashes) {
            if (clash.electrode == clash.other)
                return refuse(QString::fromLatin1(clash.text)
                                  .arg(k)
                                  .arg(clash.electrode.hub())
                                  .arg(clash.electrode.electrode()));
        }
    }
    return true;
}

bool EriThread::makeSwRx()
{
    const HubElectrode& a = m_task.abHubsElectrodes().first;
    const HubElectrode& b = m_task.abHubsElectrodes().second;
    // The pair is noted before any switching; the open-circuit texts of makeTxSet() and
    // makeCycles() end with this note.
    NoteBook::instance()->setNote(
        QStringLiteral("A - B: %1:%2 - %3:%4").arg(a.hub()).arg(a.electrode()).arg(b.hub()).arg(b.electrode()));
    // With passAbElectrodes() set, A and B are not switched here, only the channels' electrodes
    // are.
    if (!m_task.passAbElectrodes()) {
        if (!swConfigure(a.hub(), 0, a.electrode()) || !swConfigure(b.hub(), 0, b.electrode()))
            return false;
        // On different hubs swBNOff() is applied to row 0 at A's hub and swAMOff() at B's hub. A
        // shared hub serves both electrodes, so neither call is made.
        if (a.hub() != b.hub() && (!swBNOff(a.hub(), 0) || !swAMOff(b.hub(), 0)))
            return false;
    }
    return switchPotentialElectrodes(m_task.channelsMnHubsElectrodes());
}

bool EriThread::makeTxSet(quint16& voltageIndex)
{
    const Settings* settings = Settings::instance();
    const float outputVoltage = settings->outputVoltage();
    const float maximumOutputPower = settings->maximumOutputPower();
    const QSet<quint8>& outputReceivers = Assistant::outputCurrentVoltageReceiversHardwareIdentifiers();
    if (!rxSet(outputReceivers, true))
        return false;
    // No probes here: the index keeps the caller's value, and the resistance is first judged in
    // makeCycles().
    if (settings->tanrow())
        return txtc(voltageIndex);

    const quint8 current = Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier;
    const quint8 voltage = Hardware::Receiver::OutputVoltage::Property::HardwareIdentifier;
    ReceiversData idle(outputReceivers, 1);
    ReceiversData positiveProbe(outputReceivers, 1);
    ReceiversData negativeProbe(outputReceivers, 1);
    const quint16 timeout = Assistant::measurementTimeout(1);
    // The probes use the lowest index, as the resistance between A and B is not known yet. The
    // idle reading comes before the first probe pulse.
    voltageIndex = Hardware::Transmitter::Property::MinVoltageIndex;
    if (!txtc(voltageIndex) || !rxStart(1) || !rxGet(idle, timeout, true))
        return false;
    // Each probe waits for the start time, takes one sample and ends with stop, discharge and a
    // wait, so the other polarity begins only after the output was discharged.
    if (!positive() || !delay(Hardware::Transmitter::Property::StartTime) || !rxStart(1)
        || !rxGet(positiveProbe, timeout, true) || !stop() || !discharge() || !delay(20))
        return false;
    if (!negative() || !delay(Hardware::Transmitter::Property::StartTime) || !rxStart(1)
        || !rxGet(negativeProbe, timeout, true) || !stop() || !discharge() || !delay(20))
        return false;

    // The idle current is an offset of the current receiver; the idle
    // voltage is not used.
    const float idleCurrent = Functions::average(idle.receiverData(current));
    // With an idle reading of 0.02, probes of 0.52 and -0.48 both give 0.50. The larger of the two
    // is kept, which gives the lower resistance.
    float testCurrent = std::fabs(Functions::average(positiveProbe.receiverData(current)) - idleCurrent);
    const float negativeCurrent = std::fabs(Functions::average(negativeProbe.receiverData(current)) - idleCurrent);
    if (negativeCurrent > testCurrent)
        testCurrent = negativeCurrent;
    // Half the difference cancels an offset common to both probes: 101 and -99 give 100.
    const float testVoltage = (Functions::average(positiveProbe.receiverData(voltage))
                               - Functions::average(negativeProbe.receiverData(voltage)))
        * 0.5f;
    // Must pass before testCurrent is used as a divisor.
    if (!Assistant::validateOutputCurrentVoltage(testCurrent, testVoltage))
        return fail(Hardware::ServerSide::Error::TransmitterDoesNotWork(),
                    QStringLiteral("makeTxSet, testOutputCurrent == %1, testOutputVoltage == %2, "
                                   "!Assistant::validateOutputCurrentVoltage(outputCurrent, outputVoltage)")
                        .arg(double(testCurrent), 0, 'f', 3)
                        .arg(double(testVoltage), 0, 'f', 1));

    const float resistance = std::fabs(testVoltage / testCurrent);
    if (resistance > Hardware::Transmitter::Limit::MaxResistance)
        return fail(Hardware::ServerSide::Error::OpenCircuit(),
                    QStringLiteral("makeVoltageIndex, resistance == %1, resistance > "
                                   "Hardware::Transmitter::Limit::MaxResistance")
                            .arg(double(resistance))
                        + QChar(10) + NoteBook::instance()->note());

    // Aim at the set voltage within the current and the power caps.
    float chosenVoltage = outputVoltage;
    // For a resistance of 100, a set voltage of 400 asks for a current of 4. If the current cap
    // were 2, the voltage would drop to 200, with a power of 400; a power cap of 100 would then
    // bring the voltage down to 100, the root of 100 * 100.
    float chosenCurrent = chosenVoltage / resistance;
    if (chosenCurrent > Hardware::Transmitter::Limit::MaxCurrent) {
        chosenVoltage = resistance * Hardware::Transmitter::Limit::MaxCurrent;
        chosenCurrent = Hardware::Transmitter::Limit::MaxCurrent;
    }
    // Power is voltage squared over resistance, hence the root. The voltage only falls here, so
    // the current cap still holds; chosenCurrent is not updated because nothing uses it
    // afterwards.
    if (chosenVoltage * chosenCurrent > maximumOutputPower)
        chosenVoltage = float(std::sqrt(double(maximumOutputPower * resistance)));
    // The index is taken as proportional to the voltage, MaxVoltage matching MaxVoltageIndex: half
    // the voltage gives half the index.
    const float index = chosenVoltage * float(Hardware::Transmitter::Property::MaxVoltageIndex)
        / Hardware::Transmitter::Limit::MaxVoltage;
    // Rounded to the nearest index and then bounded, so a very low voltage still gives
    // MinVoltageIndex.
    voltageIndex = quint16(qBound(int(Hardware::Transmitter::Property::MinVoltageIndex), qRound(index),
                                  int(Hardware::Transmitter::Property::MaxVoltageIndex)));

    // Not through txtc: the pulse source stays the transmitter.
    bool changed = false;
    return txSet(voltageIndex, changed) && (!changed || delay(10));
}

bool EriThread::makeRxSet()
{
    QSet<quint8> receivers;
    const Channels& channels = m_task.channelsMnHubsElectrodes();
    for (auto channel = channels.cbegin(); channel != channels.cend(); ++channel)
        receivers.insert(channelReceiver(channel.key()));
    return rxSet(receivers, true);
}

bool EriThread::addTimeStamp(QVector<quint32>& timeStamps, quint32 timeStamp)
{
    timeStamps.append(timeStamp);
    return true;
}

// Runs the cycles and fills the report. A cycle is one pulse and one pause; even cycles are
// positive, odd ones negative. From the third cycle on, each receiver gains one stacked value from
// its last three averages, and the spread of these values decides when to stop. The report is
// written only after the loop, so a failure in a cycle sets no samples in it.
bool EriThread::makeCycles(quint16 /*voltageIndex*/)
{
    const Settings* settings = Settings::instance();
    const float coefficientOfVariation = settings->coefficientOfVariation();
    const bool tanrow = settings->tanrow();
    const quint8 maximumStackings = settings->maximumStackings();
    // A stacked value needs three pulses, so n values take n + 2 cycles: 3 stackings mean 5
    // cycles.
    const quint16 minCycles = quint16(settings->minimumStackings() + 2);
    const quint16 maxCycles = quint16(maximumStackings + 2);
    const quint16 pulseDelay = settings->pulseDelay();
    const quint16 pauseDelay = settings->pauseDelay();
    const quint16 pulseSamples = settings->pulseSamples();
    const quint16 pauseSamples = settings->pauseSamples();
    const quint8 current = Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier;
    const quint8 voltage = Hardware::Receiver::OutputVoltage::Property::HardwareIdentifier;

    // Everything a cycle touches is made before the first pulse.
    QSet<quint8> receivers = Assistant::outputCurrentVoltageReceiversHardwareIdentifiers();
    const Channels& channels = m_task.channelsMnHubsElectrodes();
    for (auto channel = channels.cbegin(); channel != channels.cend(); ++channel)
        receivers.insert(channelReceiver(channel.key()));
    QVector<quint32> pulseTimeStamps;
    QVector<quint32> pauseTimeStamps;
    pulseTimeStamps.reserve(maxCycles);
    pauseTimeStamps.reserve(maxCycles);
    // One buffer per possible cycle, indexed by the cycle number; an early stop leaves the rest
    // unused.
    QList<ReceiversData> pulseData;
    QList<ReceiversData> pauseData;
    pulseData.reserve(maxCycles);
    pauseData.reserve(maxCycles);
    for (int cycle = 0; cycle < maxCycles; ++cycle) {
        pulseData.append(ReceiversData(receivers, pulseSamples));
        pauseData.append(ReceiversData(receivers, pauseSamples));
    }
    QMap<quint8, QVector<float>> averages;
    QMap<quint8, QVector<float>> stacked;
    for (const quint8 receiver : receivers) {
        averages[receiver].reserve(maxCycles);
        stacked[receiver].reserve(maximumStackings);
    }
    const quint16 pulseTimeout = Assistant::measurementTimeout(pulseSamples);
    const quint16 pauseTimeout = Assistant::measurementTimeout(pauseSamples);

    QElapsedTimer timer;
    timer.start();
    // Milliseconds since just before the first pulse; all time stamps share this zero.
    const auto now = [&timer] { return quint32(timer.elapsed()); };
    quint8 i = 0;
    for (;; ++i) {
        const bool positivePulse = i % 2 == 0;
        // The time stamp is taken after pulseDelay and directly before rxStart(), so it marks the
        // start of sampling and not the switching on.
        if (!(positivePulse ? positive() : negative()) || !delay(pulseDelay)
            || !addTimeStamp(pulseTimeStamps, now()) || !rxStart(pulseSamples)
            || !rxGet(pulseData[i], pulseTimeout, true) || !stop())
            return false;
        // With pause samples the readings are taken after stop() and before discharge(). Without
        // them the output is discharged at once, the time stamp is still recorded and pauseDelay
        // follows it, so both time stamp lists keep one entry per cycle.
        if (pauseSamples > 0) {
            if (!delay(pauseDelay) || !addTimeStamp(pauseTimeStamps, now()) || !rxStart(pauseSamples)
                || !rxGet(pauseData[i], pauseTimeout, true) || !discharge() || !delay(20))
                return false;
        } else if (!discharge() || !addTimeStamp(pauseTimeStamps, now()) || !delay(pauseDelay)) {
            return false;
        }

        // Comes before the test on i, since the first stacked value needs the averages of cycles 0
        // and 1.
        for (auto average = averages.begin(); average != averages.end(); ++average)
            average.value().append(Functions::average(pulseData[i].receiverData(average.key())));
        if (i < 2)
            continue;

        // Each stacked value is half the swing between the polarities around
        // cycle i - 1, drift removed, with the sign of the positive pulse.
        const float t0 = float(pulseTimeStamps[i - 2]);
        const float t1 = float(pulseTimeStamps[i - 1]);
        const float t2 = float(pulseTimeStamps[i]);
        // Ends up as the largest coefficient over all receivers, output current and voltage
        // included, so the least steady one decides.
        float cvMax = -1.0f;
        for (auto values = stacked.begin(); values != stacked.end(); ++values) {
            const QVector<float>& a = averages.constFind(values.key()).value();
            // For odd i the middle pulse is the positive one, which the last argument tells.
            // Steady averages of 11, -9 and 11 swing by 20 and give 10.
            values.value().append(Functions::magic(t0, t1, t2, a[i - 2], a[i - 1], a[i], i % 2 == 1));
            const float cv = Functions::coefficientOfVariation(values.value());
            if (cv > cvMax)
                cvMax = cv;
        }

        const float outputCurrent = stacked.constFind(current).value().last();
        const float outputVoltage = stacked.constFind(voltage).value().last();
        if (!Assistant::validateOutputCurrentVoltage(outputCurrent, outputVoltage))
            return fail(Hardware::ServerSide::Error::TransmitterDoesNotWork(),
                        QStringLiteral("makeCycles, outputCurrent == %1, outputVoltage == %2, "
                                       "!Assistant::validateOutputCurrentVoltage(outputCurrent, outputVoltage)")
                            .arg(double(outputCurrent), 0, 'f', 3)
                            .arg(double(outputVoltage), 0, 'f', 1));
        const float outputPower = std::fabs(outputCurrent * outputVoltage);
        // Checked only with tanrow; otherwise makeTxSet() has already limited the power through
        // the index.
        if (tanrow && outputPower > Hardware::Tanrow::Limit::MaxPower)
            return fail(Hardware::ServerSide::Error::TooHighOutputPower(),
                        QStringLiteral("makeCycles, outputPower == %1, outputPower > Hardware::Tanrow::Limit::MaxPower")
                            .arg(double(outputPower), 0, 'f', 0));
        const float resistance = std::fabs(outputVoltage / outputCurrent);
        if (resistance > Hardware::Transmitter::Limit::MaxResistance)
            return fail(Hardware::ServerSide::Error::OpenCircuit(),
                        QStringLiteral("makeCycles, resistance == %1, resistance > "
                                       "Hardware::Transmitter::Limit::MaxResistance")
                                .arg(double(resistance), 0, 'f', 1)
                            + QChar(10) + NoteBook::instance()->note());
        // Polarity is judged once, on the first stacked values.
        if (i == 2 && (outputCurrent < 0.0f || outputVoltage < 0.0f))
            return fail(Hardware::ServerSide::Error::WrongTransmitterConnection(),
                        QStringLiteral("makeCycles, outputCurrent == %1, outputVoltage == %2, "
                                       "outputCurrent < 0.0f || outputVoltage < 0.0f")
                            .arg(double(outputCurrent), 0, 'f', 3)
                            .arg(double(outputVoltage), 0, 'f', 1));

        // With 3 minimum and 10 maximum stackings, minCycles is 5 and maxCycles 12: the loop may
        // stop at i = 4, with 3 stacked values, and does so at i = 11 however large the spread is.
        if ((i >= minCycles - 1 && cvMax <= coefficientOfVariation) || i == maxCycles - 1)
            break;
    }

    // break skips the increment, so i is still the index of the last cycle.
    const int cycles = i + 1;
    QList<QVector<float>> currentPulse;
    QList<QVector<float>> currentPause;
    QList<QVector<float>> voltagePulse;
    QList<QVector<float>> voltagePause;
    QMap<quint8, QList<QVector<float>>> channelsPulse;
    QMap<quint8, QList<QVector<float>>> channelsPause;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        for (const quint8 receiver : receivers) {
            const QVector<float>& pulse = pulseData[cycle].receiverData(receiver);
            const QVector<float>& pause = pauseData[cycle].receiverData(receiver);
            if (receiver == current) {
                currentPulse.append(pulse);
                currentPause.append(pause);
            } else if (receiver == voltage) {
                voltagePulse.append(pulse);
                voltagePause.append(pause);
            } else {
                // The receiver came from channelReceiver(), so it is in the map; for an unknown
                // key value() would return 0.
                const quint8 channel = m_inputVoltageReceiversHardwareIdentifiersChannels.value(receiver);
                channelsPulse[channel].append(pulse);
                channelsPause[channel].append(pause);
            }
        }
    }
    // Fits in 8 bits because validateTask() limits maximumStackings.
    m_report.setCycles(quint8(cycles));
    m_report.setPulseSamples(pulseSamples);
    // Zero pause samples are reported as 1.
    m_report.setPauseSamples(pauseSamples == 0 ? quint16(1) : pauseSamples);
    m_report.setPulseSamplesBeginningsTimeStamps(pulseTimeStamps);
    m_report.setPauseSamplesBeginningsTimeStamps(pauseTimeStamps);
    m_report.setOutputCurrentPulseSamples(currentPulse);
    m_report.setOutputCurrentPauseSamples(currentPause);
    m_report.setOutputVoltagePulseSamples(voltagePulse);
    m_report.setOutputVoltagePauseSamples(voltagePause);
    m_report.setChannelsInputVoltagePulseSamples(channelsPulse);
    m_report.setChannelsInputVoltagePauseSamples(channelsPause);
    return true;
}
