#pragma once

#include "SensorsReport.h"
#include "SensorsTask.h"
#include "TaskThread.h"

// Reads the supplies of every hub in use whose supply manager answers. A
// silent hub is left out; a failed query fails the task, but the other hubs
// are still read (and land in Sensors).
class SensorsThread : public TaskThread
{
    Q_OBJECT

public:
    SensorsThread(const SensorsTask& task, QObject* parent);

    bool validateTask() override;

protected:
    void run() override;

private:
    SensorsTask m_task;
    SensorsReport m_report;
};
