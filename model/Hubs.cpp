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

Hubs::Ticket Hubs::raise(quint8 hubs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_raise == 0)
        m_beneath = m_hubs;
    m_hubs = hubs;
    m_raise = ++m_lastTicket;
    m_raised.insert(m_raise, hubs);
    return m_raise;
}

void Hubs::switching(Ticket ticket)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto raised = m_raised.constFind(ticket);
    if (raised != m_raised.cend())
        m_switching.insert(ticket, raised.value());
}

void Hubs::lower(Ticket ticket, bool clean)
{
    std::lock_guard<std::mutex> lock(m_mutex);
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
    return hubs;
}

void Hubs::recovered()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_switching.clear();
}
