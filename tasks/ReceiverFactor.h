#pragma once

#include <QtGlobal>

class UsualThread;

// A receiver's own calibration factor, asked on hub 0 by the given thread:
// a ping, then its 32 bits read as a float. False when the receiver is
// silent, cannot be asked (the reason stays in the thread's error text) or
// reports a factor that is not finite (NaN or infinite).
class ReceiverFactor
{
public:
    static bool read(UsualThread& thread, quint8 hardwareIdentifier, float& factor);
};
