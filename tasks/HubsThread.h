#pragma once

#include "HubsReport.h"
#include "HubsTask.h"
#include "TaskThread.h"

// Sets the number of hubs in use, 1 to 4. Sends nothing to the modules.
class HubsThread : public TaskThread
{
    Q_OBJECT

public:
    HubsThread(const HubsTask& task, QObject* parent);

    bool validateTask() override;

protected:
    void run() override;

private:
    HubsTask m_task;
    HubsReport m_report;
};
