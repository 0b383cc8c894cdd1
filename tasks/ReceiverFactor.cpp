#include "ReceiverFactor.h"

#include "UsualThread.h"

#include <cmath>
#include <cstring>

bool ReceiverFactor::read(UsualThread& thread, quint8 hardwareIdentifier, float& factor)
{
    bool answered = false;
    if (!thread.softResponse(0, hardwareIdentifier, answered) || !answered)
        return false;
    quint32 value = 0;
    if (!thread.rxRead(hardwareIdentifier, value))
        return false;
    // The receiver keeps its factor as the bit pattern of a float.
    static_assert(sizeof(float) == sizeof(quint32), "a factor is a 32-bit float");
    std::memcpy(&factor, &value, sizeof factor);
    // An infinite factor turns a zero count into NaN and every other into
    // infinity: as useless as NaN.
    return std::isfinite(factor);
}
