#pragma once

#include "EngineReport.h"
#include "EngineTask.h"
#include "TaskThread.h"

// Direct control of the transmitter (on with either polarity, stop,
// voltage toggle) and a quick load of the receivers' own factors. Only the
// refusal and the final signal come from the task frame: the run keeps the
// note of the task before, which still ends the fault texts.
class EngineThread : public TaskThread
{
    Q_OBJECT

public:
    EngineThread(const EngineTask& task, QObject* parent);

    bool validateTask() override;

    // A failure shows only as the error text of the failed operation.
    void makeRxInitialize();
    void makeTxPositive(quint16 voltageIndex);
    void makeTxNegative(quint16 voltageIndex);
    void makeTxStop();
    void makeTxToggle();

    bool readReceiverFactor(quint8 hardwareIdentifier, float& factor);

protected:
    void run() override;

private:
    // Stops, discharges, sets the index and switches the polarity on; the
    // transmitter stays on.
    bool switchOn(bool positive, quint16 voltageIndex);

    EngineTask m_task;
    EngineReport m_report;
};
