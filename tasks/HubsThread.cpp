/*
 * Hands the requested hub count to the shared Hubs object once the range check has passed; a
 * refused count leaves the current one in place, and endRun() still gets the report.
 */
#include "HubsThread.h"

#include "Hardware.h"
#include "Hubs.h"

HubsThread::HubsThread(const HubsTask& task, QObject* parent)
    : TaskThread(QStringLiteral("HubsThread"), parent)
    , m_task(task)
{
    m_report.setIdentifier(task.identifier());
}

bool HubsThread::validateTask()
{
    // 0 wraps round to 255, so one comparison refuses both ends.
    if (quint8(m_task.hubs() - 1) >= Hardware::Hubs::Max)
        return refuse(QStringLiteral("hubs == %1, 0 == hubs || hubs > Hardware::Hubs::Max").arg(m_task.hubs()));
    return true;
}

void HubsThread::run()
{
    beginRun();
    if (validateTask()) {
        m_report.reset();
        Hubs::instance()->setHubs(m_task.hubs());
    }
    endRun(&m_report);
}
