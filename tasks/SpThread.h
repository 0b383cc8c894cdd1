#pragma once

#include "MeasurementThread.h"
#include "SpReport.h"
#include "SpTask.h"

// The self-potential measurement: the natural potential of up to thirteen
// M-N channels, sampled together without any current. The transmitter and
// its controller get nothing but the supply check's ping, row 0 stays open
// and the output receivers stay off.
class SpThread : public MeasurementThread
{
    Q_OBJECT

public:
    SpThread(const SpTask& task, QObject* parent);
    ~SpThread() override;

    bool validateTask() override;

protected:
    void run() override;

    bool makeSwRx();
    bool makeSp();

private:
    bool validateChannels();

    SpTask m_task;
    SpReport m_report;
};
