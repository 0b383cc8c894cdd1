/*
 * Decides from one shot whether the switch rows carry the test voltage as expected. The
 * constructor splits the receivers into those that watch a row and the rest, and these two sets
 * are the object's whole state. prepareReceivers() puts them into effect through the calling
 * thread and has to succeed before a shot is taken. failureLines() then takes the sampled data
 * through readings(), failed() and lines(), and an empty result means that the shot passed.
 */
#include "RelayMatrix.h"

#include <QChar>

#include <cmath>

#include "Assistant.h"
#include "Functions.h"
#include "Hardware.h"
#include "ReceiversData.h"
#include "Settings.h"
#include "UsualThread.h"

namespace {

// Counts the even channels, rounding up so that an odd channel count keeps its last one: 13
// channels give (13 + 1) / 2 = 7, for channels 0 to 12.
constexpr int MaxRowReceivers = (Hardware::Receiver::InputVoltage::Property::Channels + 1) / 2;

} // namespace

RelayMatrix::RelayMatrix(quint8 rows)
{
    // Switch row k + 1 carries the measuring pair of the even channel 2k.
    for (int k = 0; k < MaxRowReceivers && k + 1 < rows; ++k)
        m_rowReceivers.insert(rowReceiver(quint8(k + 1)));
    // Has to follow the loop: the difference is taken from the finished row set, so no receiver
    // lands in both sets.
    m_otherReceivers = Assistant::receiversHardwareIdentifiers() - m_rowReceivers;
}

quint8 RelayMatrix::rowReceiver(quint8 row)
{
    // Row 3 takes entry 4. The row must be at least 1, as row 0 would index entry -2.
    return Hardware::Receiver::InputVoltage::Property::HardwareIdentifiers[2 * (row - 1)];
}

quint8 RelayMatrix::row(quint8 hardwareIdentifier)
{
    // Channel 4 gives 4 / 2 + 1 = row 3, the inverse of rowReceiver().
    return quint8(Assistant::inputVoltageReceiverHardwareIdentifierToChannel(hardwareIdentifier) / 2 + 1);
}

bool RelayMatrix::prepareReceivers(UsualThread& thread) const
{
    bool changed = false;
    // The first failing call ends the chain. changed is filled in by rxRate(), so the longer wait
    // must come after it and is skipped when the rate was already right.
    return thread.rxSet(m_rowReceivers, true) && thread.rxSet(m_otherReceivers, false)
        && thread.rxRate(m_rowReceivers, Settings::instance()->sixtySamplesPerSecond(), changed)
        && (!changed || thread.delay(100)) && thread.rxSwap(m_rowReceivers, false) && thread.delay(10);
}

RelayMatrix::Readings RelayMatrix::readings(const ReceiversData& data, const QSet<quint8>& reaching) const
{
    Readings readings;
    for (const quint8 receiver : m_rowReceivers) {
        // The explicit finite check is needed because NaN compares false with everything and would
        // pass as a reaching row. At the threshold itself, 20000.0 passes a reaching row and fails
        // any other.
        const float reading = Functions::average(data.receiverData(receiver));
        // A reading that is no finite number says nothing of the row: it fails.
        const bool failed = !std::isfinite(reading)
            || (reaching.contains(receiver) ? reading < Threshold : reading >= Threshold);
        readings.insert(Assistant::inputVoltageReceiverHardwareIdentifierToChannel(receiver),
                        qMakePair(reading, failed));
    }
    return readings;
}

bool RelayMatrix::failed(const Readings& readings)
{
    for (const QPair<float, bool>& reading : readings) {
        if (reading.second)
            return true;
    }
    return false;
}

QString RelayMatrix::failureLines(const ReceiversData& data, const QSet<quint8>& reaching, const Words& words) const
{
    // One failed row brings out the lines of the good rows too, so the text shows the whole shot.
    const Readings shot = readings(data, reaching);
    return failed(shot) ? lines(shot, words) : QString();
}

QString RelayMatrix::lines(const Readings& readings, const Words& words)
{
    QString text;
    for (auto reading = readings.cbegin(); reading != readings.cend(); ++reading)
        text += QStringLiteral("\n%1: %2, %3: %4 %5 [%6]")
                    .arg(words.row)
                    .arg(reading.key() / 2 + 1)
                    .arg(words.inputVoltage)
                    .arg(double(reading.value().first), 0, 'f', 3)
                    .arg(words.millivolts)
                    .arg(reading.value().second ? words.fail : words.ok);
    return text;
}
