#include "SensorsThread.h"

#include "Hardware.h"
#include "Hubs.h"

#include <QMap>

SensorsThread::SensorsThread(const SensorsTask& task, QObject* parent)
    : TaskThread(QStringLiteral("SensorsThread"), parent)
    , m_task(task)
{
    m_report.setIdentifier(task.identifier());
}

bool SensorsThread::validateTask()
{
    return true;
}

void SensorsThread::run()
{
    beginRun();
    if (validateTask()) {
        m_report.reset();
        QMap<quint8, SensorsData> hubsSensorsData;
        // The count is read again for every hub: a Hubs task cannot run
        // beside this one, but an abandoned Find may still restore it. A
        // failed query leaves its text, and the next hub is still read.
        for (quint8 hub = 0; hub < Hubs::instance()->hubs(); ++hub) {
            bool answered = false;
            if (!softResponse(hub, Hardware::SupplyManager::Property::HardwareIdentifier, answered) || !answered)
                continue;
            float external = 0.0f;
            float internal = 0.0f;
            bool circuitBreaker = false;
            bool batteryCharge = false;
            if (!smSupplyVoltage(hub, external, internal, circuitBreaker, batteryCharge))
                continue;
            SensorsData data;
            data.setExternalSupplyVoltage(external);
            data.setInternalSupplyVoltage(internal);
            // Only the first hub carries the circuit breaker.
            if (0 == hub)
                data.setCircuitBreaker(circuitBreaker);
            data.setBatteryCharge(batteryCharge);
            hubsSensorsData.insert(hub, data);
        }
        m_report.setHubsSensorsData(hubsSensorsData);
    }
    endRun(&m_report);
}
