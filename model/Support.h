#pragma once

#include "Guarded.h"

// Whether the receivers accept the ROff command; unknown, so false, until an
// initialisation asks the first input-voltage receiver.
class Support
{
public:
    static Support* instance();

    void setROff(bool rOff) { m_rOff.set(rOff); }
    bool ROff() const { return m_rOff.get(); }

private:
    Support() = default;

    Guarded<bool> m_rOff{false};
};
