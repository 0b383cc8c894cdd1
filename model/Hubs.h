#pragma once

#include <QMap>
#include <QSet>
#include <QtGlobal>

#include <mutex>

// The number of hubs in use. Read by the task threads and the recovery
// thread while an abandoned task may still run, hence the leaf lock.
//
// A run with a second hub (plus) raises the count for its own length. The
// hubs it may switch are remembered apart from the count: the count goes
// back when the run ends or is cut off, but a run that did not end cleanly
// may have left relays closed there, and only the recovery that follows may
// open them, after it has stopped and discharged the transmitter.
class Hubs
{
public:
    // Tells one raise from another; 0 is none.
    using Ticket = quint64;

    // One run's hold on a raised count, kept in the run's thread object and
    // read and written only under the lock, by the run and by the
    // dispatcher that may cut the run off.
    class Claim
    {
    public:
        Claim() = default;
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

    private:
        friend class Hubs;
        Ticket m_ticket = 0;
        bool m_cutOff = false;
    };

    static Hubs* instance();

    // Stored as given; the callers validate.
    void setHubs(quint8 hubs);
    quint8 hubs() const;
    // True when the count is not 1.
    bool extended() const;

    // Sets the count for one run. A raise over another that has not been
    // lowered yet keeps the count that the first one replaced. A run that
    // was cut off raises nothing (false).
    bool raise(Claim& claim, quint8 hubs);
    // The raised run is about to switch relays on its hubs; a run cut off
    // before has nothing of its own on the bus any more.
    void switching(Claim& claim);
    // Puts back the count that the raise replaced, only while the raise is
    // still the last write: a count set since stays. A clean end forgets
    // the raise's hubs; otherwise they wait for the recovery.
    void lower(Claim& claim, bool clean);
    // The dispatcher has cut the run off: the count goes back now, as by an
    // end that was not clean, and whatever the run does later changes
    // nothing here. A run that has ended already is left as it ended.
    void cutOff(Claim& claim);

    // The recovery resets the switch blocks of hubs 1 up to below this:
    // every hub in use and every hub that a raised run may have left
    // switched, or that an earlier recovery could not reset.
    quint8 switchedHubs() const;
    // The recovery has been through the other hubs: those in `reset` are
    // safe; any other that was remembered stays for the next recovery.
    void recovered(const QSet<quint8>& reset);

private:
    Hubs() = default;

    void lowerLocked(Claim& claim, bool clean);

    mutable std::mutex m_mutex;
    quint8 m_hubs = 1;
    // The raise that wrote the count last, 0 after a plain write.
    Ticket m_raise = 0;
    // The count under the raise in force.
    quint8 m_beneath = 1;
    Ticket m_lastTicket = 0;
    // The count of each raised run that has not been lowered yet.
    QMap<Ticket, quint8> m_raised;
    // The count of each raised run that may have left relays closed.
    QMap<Ticket, quint8> m_switching;
    // Hubs that a recovery went through without resetting them.
    QSet<quint8> m_leftSwitched;
};
