#pragma once

#include "Guarded.h"

// Whether a transmitter trip with the short-circuit reason is named a short
// circuit (the last voltage set was the lowest index) or too high a power.
// Written by task threads, read by the main thread's fault check.
class ShortCircuit
{
public:
    static ShortCircuit* instance();

    void setShortCircuit(bool shortCircuit) { m_shortCircuit.set(shortCircuit); }
    bool shortCircuit() const { return m_shortCircuit.get(); }

private:
    ShortCircuit() = default;

    Guarded<bool> m_shortCircuit{true};
};
