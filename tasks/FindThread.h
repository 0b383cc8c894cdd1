#pragma once

#include <QMap>
#include <QPair>
#include <QString>

#include "FindReport.h"
#include "FindTask.h"
#include "TaskThread.h"

// Looks for the modules expected on one hub: which of them answer a ping,
// and the firmware of those that do. With plus set it searches as if two
// hubs were in use, so that a second hub can be found before the hub count
// is raised.
class FindThread : public TaskThread
{
    Q_OBJECT

public:
    FindThread(const FindTask& task, QObject* parent);

    bool validateTask() override;

protected:
    void run() override;

private:
    using Devices = QMap<QString, QPair<bool, quint16>>;

    // Ends at the first ping that cannot be sent or firmware query that
    // fails; a silent module is listed as (false, 0).
    bool search(Devices& devices);

    FindTask m_task;
    FindReport m_report;
};
