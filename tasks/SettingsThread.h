#pragma once

#include "SettingsReport.h"
#include "SettingsTask.h"
#include "TaskThread.h"

// Validates the twelve measurement settings and stores all of them, or none.
class SettingsThread : public TaskThread
{
    Q_OBJECT

public:
    SettingsThread(const SettingsTask& task, QObject* parent);

    // The first broken rule sets the error text.
    bool validateTask() override;

protected:
    void run() override;

private:
    SettingsTask m_task;
    SettingsReport m_report;
};
