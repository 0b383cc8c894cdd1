#pragma once

#include <QString>

class QCanBusFrame;

// Recognises the messages by which the supply manager, the transmitter and
// the transmitter controller of hub 0 announce that they switched off, and
// words the fault for the client.
class Crash
{
public:
    Crash();

    // True when the frame is a fault message; its text is then lastError().
    bool crash(const QCanBusFrame& frame);
    const QString& lastError() const;

private:
    QString m_lastError;
};
