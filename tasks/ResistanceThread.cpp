/*
 * Finds the grounding resistance of one electrode as the smallest voltage-to-current ratio among
 * several relay pairs that contain it. The task is validated first, then the pairs are derived
 * from the relay number, the supplies checked and the transmitter set to its lowest voltage index.
 * Each pair is then connected, pulsed in both directions and released before the next. A failure
 * at any pair ends the measurement, and the report receives a resistance only when all pairs
 * succeeded.
 */
#include "ResistanceThread.h"

#include <QSet>

#include <cmath>
#include <limits>

#include "Assistant.h"
#include "Hardware.h"
#include "Hubs.h"
#include "NoteBook.h"
#include "ReceiversData.h"
#include "ToolBoard.h"

ResistanceThread::ResistanceThread(const ResistanceTask& task, QObject* parent)
    : MeasurementThread(QStringLiteral("ResistanceThread"), parent), m_task(task)
{
    m_report.setIdentifier(m_task.identifier());
}

ResistanceThread::~ResistanceThread() = default;

void ResistanceThread::run()
{
    beginRun();
    if (validateTask()) {
        m_report.reset();
        const Pairs pairs = neighbourPairs(m_task.hubElectrode().electrode());
        // A pair that carries no current difference gives an infinite ratio
        // and never becomes the minimum.
        float minimum = std::numeric_limits<float>::max();
        if (prepare() && measure(pairs, minimum))
            m_report.setResistance(minimum);
    }
    endRun(&m_report);
}

// Must accept the task before neighbourPairs runs, which does its relay arithmetic unchecked: for
// relay 0, electrode - 1 would wrap to 255.
bool ResistanceThread::validateTask()
{
    if (ToolBoard::on())
        return refuse(QStringLiteral("ToolBoard::on()"));
    const HubElectrode& electrode = m_task.hubElectrode();
    if (!Assistant::validateHub(electrode.hub()))
        return refuse(QStringLiteral("hub == %1, !Assistant::validateHub(hub)").arg(electrode.hub()));
    if (!Assistant::validateSwitchRelay(electrode.electrode()))
        return refuse(QStringLiteral("electrode == %1, !Assistant::validateSwitchRelay(electrode)")
                          .arg(electrode.electrode()));
    return true;
}

// An end relay appears in a pair only when it is itself the electrode under test. If the blocks
// were 1-16, 17-32, 33-48 and 49-64, electrode 1 would get the partners 2, 16, 17, 32, 33, 48, 49
// and 63, electrode 2 the pairs 2-3 and 2-4, and electrode 10 the pairs 9-10 and 10-11.
ResistanceThread::Pairs ResistanceThread::neighbourPairs(quint8 electrode)
{
    const quint8 first = Hardware::Switch::Property::FirstRelays[0];
    const quint8 last = Hardware::Switch::Property::LastRelays[3];
    Pairs pairs;
    if (electrode == first || electrode == last) {
        // The other end relay is no partner: its inner neighbour stands in.
        const auto partner = [&](quint8 relay) {
            return relay == first ? quint8(first + 1) : relay == last ? quint8(last - 1) : relay;
        };
        for (int block = 0; block < 4; ++block) {
            for (const quint8 end : {Hardware::Switch::Property::FirstRelays[block],
                                     Hardware::Switch::Property::LastRelays[block]}) {
                const quint8 other = partner(end);
                // Keeps the lower relay first: the first relay lies below all its partners, the
                // last one above them.
                pairs.append(electrode == first ? qMakePair(electrode, other) : qMakePair(other, electrode));
            }
        }
    } else if (electrode == first + 1) {
        pairs = {{electrode, quint8(electrode + 1)}, {electrode, quint8(electrode + 2)}};
    } else if (electrode == last - 1) {
        pairs = {{quint8(electrode - 1), electrode}, {quint8(electrode - 2), electrode}};
    } else {
        pairs = {{quint8(electrode - 1), electrode}, {electrode, quint8(electrode + 1)}};
    }
    return pairs;
}

// The reset clears the switches before the first pair is connected. tctx fits the later
// testPulsePair, since both use the transmitter even when Settings::tanrow() is on.
bool ResistanceThread::prepare()
{
    return makeCheck() && setOutputReceivers() && reset() && tctx(Hardware::Transmitter::Property::MinVoltageIndex);
}

bool ResistanceThread::measure(const Pairs& pairs, float& minimum)
{
    const bool extended = Hubs::instance()->extended();
    for (const auto& pair : pairs) {
        float resistance = 0.0f;
        if (!measurePair(pair.first, pair.second, extended, resistance))
            return false;
        // A NaN ratio compares false as well, so it cannot replace a minimum already found.
        if (resistance < minimum)
            minimum = resistance;
    }
    return true;
}

bool ResistanceThread::measurePair(quint8 a, quint8 b, bool extended, float& resistance)
{
    const quint8 hub = m_task.hubElectrode().hub();
    NoteBook::instance()->setNote(QStringLiteral("A - B: %1 - %2")
                                      .arg(HubElectrode(hub, a).toString(extended))
                                      .arg(HubElectrode(hub, b).toString(extended)));
    const QSet<quint8>& receivers = Assistant::outputCurrentVoltageReceiversHardwareIdentifiers();
    const quint16 samples = 2;
    ReceiversData positive(receivers, samples);
    ReceiversData negative(receivers, samples);
    // The hub is reset before the readings are judged, so a pair with bad values is already off
    // the current lines when the method fails, and the next pair does not join the relays of this
    // one. Resetting this hub is enough, as no other was switched.
    if (!switchCurrentElectrodes(hub, a, b) || !testPulsePair(positive, negative, samples) || !swReset(hub)
        || !delay(20))
        return false;

    const float current = halfDifference(positive, negative, Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier);
    const float voltage = halfDifference(positive, negative, Hardware::Receiver::OutputVoltage::Property::HardwareIdentifier);
    if (!Assistant::validateOutputCurrentVoltage(current, voltage))
        return fail(Hardware::ServerSide::Error::TransmitterDoesNotWork(),
                    QStringLiteral("run, outputCurrent == %1, outputVoltage == %2, "
                                   "!Assistant::validateOutputCurrentVoltage(outputCurrent, outputVoltage)")
                        .arg(double(current), 0, 'f', 3)
                        .arg(double(voltage), 0, 'f', 1));
    // Both values are signed, so the magnitude is taken of the ratio: 5000 mV and -20 mA give 250
    // ohms.
    resistance = std::fabs(voltage / current);
    return true;
}
