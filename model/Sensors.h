#pragma once

#include "SensorsData.h"

#include <QMap>

#include <mutex>

// The latest supply readings of each hub (hub index to readings). Written by
// the task threads' supply queries, read by the main thread to answer a
// Sensors task during another task; every member locks and hands out copies.
class Sensors
{
public:
    static Sensors* instance();

    QMap<quint8, SensorsData> hubsSensorsData() const;
    // Removes the hub's entry.
    void reset(quint8 hub);
    // Each setter creates the hub's entry when it has none.
    void setExternalSupplyVoltage(quint8 hub, float value);
    void setInternalSupplyVoltage(quint8 hub, float value);
    void setCircuitBreaker(quint8 hub, bool value);
    void setBatteryCharge(quint8 hub, bool value);

private:
    Sensors() = default;

    template <typename Change>
    void update(quint8 hub, Change change)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        change(m_hubsSensorsData[hub]);
    }

    mutable std::mutex m_mutex;
    QMap<quint8, SensorsData> m_hubsSensorsData;
};
