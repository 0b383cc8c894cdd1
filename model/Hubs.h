#pragma once

#include "Guarded.h"

#include <QtGlobal>

// The number of hubs in use. Read by the task threads and the recovery
// thread while an abandoned task may still restore its own count, hence the
// leaf lock.
class Hubs
{
public:
    static Hubs* instance();

    // Stored as given; the callers validate.
    void setHubs(quint8 hubs) { m_hubs.set(hubs); }
    quint8 hubs() const { return m_hubs.get(); }
    // True when the count is not 1.
    bool extended() const { return hubs() != 1; }

private:
    Hubs() = default;

    Guarded<quint8> m_hubs{1};
};
