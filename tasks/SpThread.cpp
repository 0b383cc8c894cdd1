/*
 * Measures self-potentials as a chain of steps, each returning false on failure so that the steps
 * behind it are skipped. After validation come the supply check, the initialisation, the switching
 * of the potential rows and the sampling. The channel map of the task drives both switching and
 * sampling, and makeSp() fills the report that endRun() emits if no error text was set.
 */
#include "SpThread.h"

#include <QSet>

#include "Assistant.h"
#include "Hardware.h"
#include "ReceiversData.h"
#include "Settings.h"
#include "Support.h"
#include "ToolBoard.h"

SpThread::SpThread(const SpTask& task, QObject* parent)
    : MeasurementThread(QStringLiteral("SpThread"), parent), m_task(task)
{
    m_report.setIdentifier(m_task.identifier());
}

SpThread::~SpThread() = default;

void SpThread::run()
{
    beginRun();
    if (validateTask()) {
        m_report.reset();
        // The second makeInitAll() runs only after a successful sampling, and its return value is
        // not used: what endRun() emits depends on the error text alone.
        if (makeCheck() && makeInitAll() && makeSwRx() && makeSp())
            makeInitAll();
    }
    endRun(&m_report);
}

bool SpThread::validateTask()
{
    if (ToolBoard::on())
        return refuse(QStringLiteral("ToolBoard::on()"));
    // An empty map would pass the loop in validateChannels() without a complaint, so it needs its
    // own refusal.
    if (m_task.channelsMnHubsElectrodes().isEmpty())
        return refuse(QStringLiteral("channelsMnHubsElectrodes.isEmpty()"));
    return validateChannels() && validateChain(m_task.channelsMnHubsElectrodes());
}

bool SpThread::validateChannels()
{
    // Unlike the resistivity task: M is checked whole before N, and M and N
    // may not share a relay number even on different hubs.
    const Channels& channels = m_task.channelsMnHubsElectrodes();
    for (auto channel = channels.cbegin(); channel != channels.cend(); ++channel) {
        const quint8 k = channel.key();
        const HubElectrode& m = channel.value().first;
        const HubElectrode& n = channel.value().second;
        // The number comes first, and a bad one ends the check. makeSp() later uses it as an index
        // into HardwareIdentifiers.
        if (!validateChannelNumber(k) || !validateChannelHub(k, 'm', m.hub())
            || !validateChannelRelay(k, 'm', m.electrode()) || !validateChannelHub(k, 'n', n.hub())
            || !validateChannelRelay(k, 'n', n.electrode()))
            return false;
        if (m.electrode() == n.electrode())
            return refuse(
                QStringLiteral("channel == %1, mElectrode == %2, mElectrode == nElectrode").arg(k).arg(m.electrode()));
    }
    return true;
}

bool SpThread::makeSwRx()
{
    // Only the potential rows: no note, row 0 stays open.
    return switchPotentialElectrodes(m_task.channelsMnHubsElectrodes());
}

bool SpThread::makeSp()
{
    // Read anew in each run, so a settings task that has finished before decides the number of
    // samples.
    const quint16 samples = Settings::instance()->selfPotentialSamples();
    QSet<quint8> receivers;
    const Channels& channels = m_task.channelsMnHubsElectrodes();
    for (auto channel = channels.cbegin(); channel != channels.cend(); ++channel)
        receivers.insert(Hardware::Receiver::InputVoltage::Property::HardwareIdentifiers[channel.key()]);
    ReceiversData data(receivers, samples);
    // Receivers that take ROff settle after it is lifted.
    if (!rxSet(receivers, true) || (Support::instance()->ROff() && !delay(10)) || !rxStart(samples)
        || !rxGet(data, Assistant::measurementTimeout(samples), true))
        return false;

    // The set yields its receivers in no fixed order; the map sorts their samples by channel
    // again.
    QMap<quint8, QVector<float>> channelsSamples;
    for (const quint8 receiver : receivers)
        channelsSamples.insert(Assistant::inputVoltageReceiverHardwareIdentifierToChannel(receiver),
                               data.receiverData(receiver));
    // Reached only when all samples were fetched, so a failed step above leaves the report without
    // new data.
    m_report.setSamples(samples);
    m_report.setChannelsInputVoltageSamples(channelsSamples);
    return true;
}
