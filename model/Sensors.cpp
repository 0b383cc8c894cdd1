/*
 * Holds the supply readings of the hubs behind one mutex. Each setter wraps its change in a lambda
 * and passes it to update, which takes the lock, finds or creates the hub's entry and applies the
 * change to it in place.
 */
#include "Sensors.h"

Sensors* Sensors::instance()
{
    static Sensors* const singleton = new Sensors;
    return singleton;
}

QMap<quint8, SensorsData> Sensors::hubsSensorsData() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hubsSensorsData;
}

void Sensors::reset(quint8 hub)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Removing a hub that has no entry changes nothing.
    m_hubsSensorsData.remove(hub);
}

void Sensors::setExternalSupplyVoltage(quint8 hub, float value)
{
    update(hub, [value](SensorsData& data) { data.setExternalSupplyVoltage(value); });
}

void Sensors::setInternalSupplyVoltage(quint8 hub, float value)
{
    update(hub, [value](SensorsData& data) { data.setInternalSupplyVoltage(value); });
}

void Sensors::setCircuitBreaker(quint8 hub, bool value)
{
    update(hub, [value](SensorsData& data) { data.setCircuitBreaker(value); });
}

void Sensors::setBatteryCharge(quint8 hub, bool value)
{
    update(hub, [value](SensorsData& data) { data.setBatteryCharge(value); });
}
