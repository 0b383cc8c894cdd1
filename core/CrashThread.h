#pragma once

#include "Thread.h"

#include <QSet>

#include <mutex>

// Brings the modules to a safe state after a fault, a bus error, a failed
// task or a cancel: transmitter stopped and discharged, its controller
// stopped, every switch block reset, receivers stopped and present. A module
// that does not answer gets the supply manager of its hub reset.
class CrashThread : public Thread
{
    Q_OBJECT

public:
    enum State {
        Idle = 0,
        Transmitter = 1,
        TransmitterController = 2,
        Switches = 3,
        Receivers = 4,
        Supply = 5
    };

    explicit CrashThread(QObject* parent);

    // Translated text of the step in progress; called from the main thread.
    QString state();
    void setState(State state);

protected:
    void run() override;

private:
    bool transmitter();
    bool transmitterController();
    bool switches();
    bool receivers();
    void externalSwitches();

    bool s(quint8 hub, quint8 hardwareIdentifier);
    bool r(quint8 hardwareIdentifier);
    void reset(quint8 hub);

    // One exchange of the sequence, tried up to three times with a pause
    // after every failed try.
    bool tryThreeTimes(quint8 hub, quint8 hardwareIdentifier, quint8 command, quint8 message);

    int m_state;
    std::mutex m_stateMutex;
    // Hubs whose supply manager answered a reset: their modules were
    // powered down (on hub 0 the source too).
    QSet<quint8> m_suppliesReset;
};
