/*
 * Keeps a hub count that a run can raise for a while, with separate records of relays that may
 * remain closed. A raise issues a ticket, switching files its count under that ticket, and
 * lowering or cutting off retires it. Unclean ends leave the record until recovery reports its
 * resets.
 */
#include "Hubs.h"

#include <algorithm>

Hubs* Hubs::instance()
{
    static Hubs* const singleton = new Hubs;
    return singleton;
}

void Hubs::setHubs(quint8 hubs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hubs = hubs;
    // Tickets start at 1, so no outstanding raise matches 0 and a later lower leaves this count
    // alone.
    m_raise = 0;
}

quint8 Hubs::hubs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hubs;
}

bool Hubs::extended() const
{
    return hubs() != 1;
}

bool Hubs::raise(Claim& claim, quint8 hubs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (claim.m_cutOff)
        return false;
    // With count 1, raising to 2 and then 3 keeps 1 beneath; lowering the first changes nothing,
    // lowering the second restores 1.
    if (m_raise == 0)
        m_beneath = m_hubs;
    m_hubs = hubs;
    m_raise = ++m_lastTicket;
    m_raised.insert(m_raise, hubs);
    claim.m_ticket = m_raise;
    return true;
}

void Hubs::switching(Claim& claim)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (claim.m_cutOff)
        return;
    const auto raised = m_raised.constFind(claim.m_ticket);
    if (raised != m_raised.cend())
        m_switching.insert(claim.m_ticket, raised.value());
}

void Hubs::lower(Claim& claim, bool clean)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Once cut off, the run's own end is no news: its count went back at
    // the cut, and what it left switched is the recovery's to open.
    if (!claim.m_cutOff)
        lowerLocked(claim, clean);
}

void Hubs::cutOff(Claim& claim)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    lowerLocked(claim, false);
    claim.m_cutOff = true;
}

// Expects the mutex held; it is not recursive.
void Hubs::lowerLocked(Claim& claim, bool clean)
{
    const Ticket ticket = claim.m_ticket;
    if (ticket == 0)
        return;
    claim.m_ticket = 0;
    if (ticket == m_raise) {
        m_hubs = m_beneath;
        m_raise = 0;
    }
    m_raised.remove(ticket);
    if (clean)
        m_switching.remove(ticket);
}

quint8 Hubs::switchedHubs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    quint8 hubs = m_hubs;
    for (const quint8 switched : m_switching)
        hubs = std::max(hubs, switched);
    // Hub indexes become an exclusive bound: hub 2 gives 3.
    for (const quint8 hub : m_leftSwitched)
        hubs = std::max(hubs, quint8(hub + 1));
    return hubs;
}

void Hubs::recovered(const QSet<quint8>& reset)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A count of 3 adds hubs 1 and 2; if only 1 was reset, 2 stays.
    for (const quint8 switched : qAsConst(m_switching)) {
        for (quint8 hub = 1; hub < switched; ++hub)
            m_leftSwitched.insert(hub);
    }
    m_switching.clear();
    m_leftSwitched.subtract(reset);
}
