/*
 * Keeps one process-wide map behind one mutex, which each method touching the map holds until it
 * returns.
 */
#include "Factors.h"

Factors* Factors::instance()
{
    static Factors* const singleton = new Factors;
    return singleton;
}

void Factors::clearHardwareIdentifiersFactors()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_factors.clear();
}

void Factors::addHardwareIdentifierFactor(quint8 hardwareIdentifier, float factor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_factors.insert(hardwareIdentifier, factor);
}

bool Factors::hardwareIdentifierFactor(quint8 hardwareIdentifier, float& factor) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_factors.constFind(hardwareIdentifier);
    if (found == m_factors.constEnd())
        return false;
    // Copied while the lock is still held, because a concurrent clear would invalidate the
    // iterator.
    factor = found.value();
    return true;
}
