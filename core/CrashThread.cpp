#include "CrashThread.h"

#include "Assistant.h"
#include "Hardware.h"
#include "Hubs.h"
#include "ToolBoard.h"

namespace {

constexpr quint8 Identifier = Hardware::Property::CrashCommandIdentifier;
constexpr quint16 ReplyTimeout = Hardware::Property::SoftTimeout;
// Attempts per command; the pauses below are in milliseconds.
constexpr int Tries = 3;
constexpr unsigned long RetryPause = 10;
constexpr unsigned long SupplyResetLead = 100;
constexpr unsigned long SupplyResetSettle = 5000;

constexpr quint8 TransmitterId = Hardware::Transmitter::Property::HardwareIdentifier;
constexpr quint8 TransmitterControllerId = Hardware::TransmitterController::Property::HardwareIdentifier;
constexpr quint8 SupplyManagerId = Hardware::SupplyManager::Property::HardwareIdentifier;
constexpr quint8 AllReceivers = Hardware::Receiver::Property::BroadcastHardwareIdentifier;

} // namespace

CrashThread::CrashThread(QObject* parent)
    : Thread(parent)
    , m_state(Idle)
{
}

// Called from outside this thread, so the value is copied under the lock and worded after it is
// released. The default text appears before the first step, after the last one and throughout a
// run with the tool board.
QString CrashThread::state()
{
    int state;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        state = m_state;
    }
    switch (state) {
    case Transmitter:
        return tr("Trying to switch off the transmitter...");
    case TransmitterController:
        return tr("Trying to switch off the transmitter controller...");
    case Switches:
        return tr("Trying to switch off the switches...");
    case Receivers:
        return tr("Trying to switch off the receivers...");
    case Supply:
        return tr("Trying to switch off the supply...");
    default:
        return tr("Mining bitcoin...");
    }
}

void CrashThread::setState(State state)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_state = state;
}

void CrashThread::run()
{
    if (ToolBoard::on()) {
        // The tool board has no supply manager or switches to bring back;
        // stopping the source and the receivers is all, without replies.
        sendCommand(0, TransmitterId, Hardware::Transmitter::Command::TStop, Identifier, QByteArray());
        sendCommand(0, AllReceivers, Hardware::Receiver::Command::RStop, QByteArray());
        return;
    }

    const bool stopped = transmitter() && transmitterController();
    if (stopped && switches())
        receivers();
    // Relays must not move under drive: the other hubs' blocks wait for a
    // stopped source, or for one that hub 0's supply reset powered down.
    if (stopped || m_suppliesReset.contains(0))
        externalSwitches();
    setState(Idle);
}

// Has its own loop because the discharge may only follow a confirmed stop. The discharge is sent
// without waiting for a reply; if sending it fails, the stop is repeated too.
bool CrashThread::transmitter()
{
    setState(Transmitter);
    for (int i = 0; i < Tries; ++i) {
        if (sendCommand(0, TransmitterId, Hardware::Transmitter::Command::TStop, Identifier, QByteArray())
            && waitMessage(0, TransmitterId, Hardware::Transmitter::Message::ReTStop, Identifier, ReplyTimeout)
            && sendCommand(0, TransmitterId, Hardware::Transmitter::Command::TDischarge, Identifier, QByteArray()))
            return true;
        msleep(RetryPause);
    }
    reset(0);
    return false;
}

bool CrashThread::transmitterController()
{
    setState(TransmitterController);
    if (tryThreeTimes(0, TransmitterControllerId, Hardware::TransmitterController::Command::TCStop,
                      Hardware::TransmitterController::Message::ReTCStop))
        return true;
    reset(0);
    return false;
}

// The first switch that does not answer ends the step, since the reset concerns the whole hub.
bool CrashThread::switches()
{
    setState(Switches);
    for (const quint8 id : Hardware::Switch::Property::HardwareIdentifiers) {
        if (!s(0, id)) {
            reset(0);
            return false;
        }
    }
    return true;
}

// The stop is a broadcast for which no reply is awaited, so each receiver is pinged afterwards to
// see whether it still answers.
bool CrashThread::receivers()
{
    setState(Receivers);
    if (!sendCommand(0, AllReceivers, Hardware::Receiver::Command::RStop, QByteArray())) {
        reset(0);
        return false;
    }
    for (const quint8 id : Assistant::receiversHardwareIdentifiers()) {
        if (!r(id)) {
            reset(0);
            return false;
        }
    }
    return true;
}

void CrashThread::externalSwitches()
{
    setState(Switches);
    // The count is read before each hub: a task thread may change it. A run
    // with a second hub that did not end cleanly may have left that hub
    // switched after it put the count back, so its hubs count too, and so
    // does a hub that an earlier recovery could not reach.
    Hubs* const hubs = Hubs::instance();
    QSet<quint8> safe;
    for (quint8 hub = 1; hub < hubs->switchedHubs(); ++hub) {
        bool blocks = true;
        for (const quint8 id : Hardware::Switch::Property::HardwareIdentifiers) {
            if (!s(hub, id)) {
                blocks = false;
                reset(hub);
                break;
            }
        }
        // Blocks that answered their reset, or a hub powered down by its
        // supply manager, hold no relay closed.
        if (blocks || m_suppliesReset.contains(hub))
            safe.insert(hub);
    }
    hubs->recovered(safe);
}

bool CrashThread::s(quint8 hub, quint8 hardwareIdentifier)
{
    return tryThreeTimes(hub, hardwareIdentifier, Hardware::Switch::Command::SReset,
                         Hardware::Switch::Message::ReSReset);
}

bool CrashThread::r(quint8 hardwareIdentifier)
{
    return tryThreeTimes(0, hardwareIdentifier, Hardware::General::Command::Ping,
                         Hardware::General::Message::RePing);
}

void CrashThread::reset(quint8 hub)
{
    setState(Supply);
    if (hub == 0)
        msleep(SupplyResetLead);
    for (int i = 0; i < Tries; ++i) {
        if (sendCommand(hub, SupplyManagerId, Hardware::SupplyManager::Command::SMReset, Identifier, QByteArray())
            && waitMessage(hub, SupplyManagerId, Hardware::SupplyManager::Message::ReSMReset, Identifier,
                           ReplyTimeout)) {
            // The hub's modules power up again; give them time to come back.
            m_suppliesReset.insert(hub);
            msleep(SupplyResetSettle);
            return;
        }
        msleep(RetryPause);
    }
}

// Sends again when either the write fails or the reply does not arrive in time, and stops at the
// first confirmed try. Commands must therefore tolerate being carried out more than once.
bool CrashThread::tryThreeTimes(quint8 hub, quint8 hardwareIdentifier, quint8 command, quint8 message)
{
    for (int i = 0; i < Tries; ++i) {
        if (sendCommand(hub, hardwareIdentifier, command, Identifier, QByteArray())
            && waitMessage(hub, hardwareIdentifier, message, Identifier, ReplyTimeout))
            return true;
        msleep(RetryPause);
    }
    return false;
}
