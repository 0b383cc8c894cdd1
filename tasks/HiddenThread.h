#pragma once

#include "HiddenReport.h"
#include "HiddenTask.h"
#include "MeasurementThread.h"

class ReceiversData;

// The two-electrode resistance of relays A and B of one hub (hub 1 with
// plus, hub 0 otherwise). Open: a positive pulse read through the bridge,
// first at the lowest voltage index, then, for a high first reading, at the
// requested voltage until the target or the time limit. Closed: one test
// pulse pair with every receiver on, input channel 0 over the current.
class HiddenThread : public MeasurementThread
{
    Q_OBJECT

public:
    HiddenThread(const HiddenTask& task, QObject* parent);
    ~HiddenThread() override;

    bool validateTask() override;

    // Output voltage (mV) to voltage index, rounded, not clamped.
    static quint16 voltageIndex(float outputVoltage);

    // One open cycle: the transmitter at voltageIndex drives a positive
    // pulse that is read `samples` at a time until resistance reaches
    // targetResistance or `duration` ms have passed since the cycle began,
    // set-up included; at least one reading. resistance holds the last
    // reading's value. A failed reading leaves the pulse on.
    bool openCycle(quint16 voltageIndex, quint16 samples, float bridgeResistance, float targetResistance,
                   quint16 duration, float& resistance);

protected:
    void run() override;

private:
    bool openProcedure(quint8 hub, quint16 voltageIndex);
    bool closedProcedure(quint8 hub, quint16 voltageIndex);
    bool setAllReceivers();

    HiddenTask m_task;
    HiddenReport m_report;
};
