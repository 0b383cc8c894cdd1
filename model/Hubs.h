#pragma once

#include <QMap>
#include <QtGlobal>

#include <mutex>

// The number of hubs in use. Read by the task threads and the recovery
// thread while an abandoned task may still lower its own count, hence the
// leaf lock.
//
// A run with a second hub (plus) raises the count for its own length. The
// hubs it may switch are remembered apart from the count: the count goes
// back when the run ends, but a run that did not end cleanly may have left
// relays closed there, and only the recovery that follows may open them,
// after it has stopped and discharged the transmitter.
class Hubs
{
public:
    // Tells one raise from another; 0 is none.
    using Ticket = quint64;

    static Hubs* instance();

    // Stored as given; the callers validate.
    void setHubs(quint8 hubs);
    quint8 hubs() const;
    // True when the count is not 1.
    bool extended() const;

    // Sets the count for one run. A raise over another that has not been
    // lowered yet keeps the count that the first one replaced.
    Ticket raise(quint8 hubs);
    // The raised run is about to switch relays on its hubs.
    void switching(Ticket ticket);
    // Puts back the count that the raise replaced, only while the raise is
    // still the last write: a count set since stays. A clean end forgets
    // the raise's hubs; otherwise they wait for the recovery.
    void lower(Ticket ticket, bool clean);

    // The recovery resets the switch blocks of hubs 1 up to this: every hub
    // in use and every hub that a raised run may have left switched.
    quint8 switchedHubs() const;
    // The recovery has reset them.
    void recovered();

private:
    Hubs() = default;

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
};
