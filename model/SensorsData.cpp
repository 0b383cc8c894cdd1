/*
 * Stores supply readings and their presence marks, and moves both through a QDataStream. Each
 * reading's setter also inserts its key into the set, so a value of zero or false still counts as
 * present. The two stream operators must keep the same field order.
 */
#include "SensorsData.h"

#include "ContainerReader.h"

void SensorsData::setExternalSupplyVoltage(float value)
{
    m_externalSupplyVoltage = value;
    m_sensors.insert(0);
}

void SensorsData::setInternalSupplyVoltage(float value)
{
    m_internalSupplyVoltage = value;
    m_sensors.insert(1);
}

void SensorsData::setCircuitBreaker(bool value)
{
    m_circuitBreaker = value;
    m_sensors.insert(2);
}

void SensorsData::setBatteryCharge(bool value)
{
    m_batteryCharge = value;
    m_sensors.insert(3);
}

void SensorsData::setSensors(const QSet<quint8>& sensors)
{
    m_sensors = sensors;
}

QDataStream& operator<<(QDataStream& stream, const SensorsData& value)
{
    stream << value.sensors() << value.externalSupplyVoltage() << value.internalSupplyVoltage()
           << value.circuitBreaker() << value.batteryCharge();
    return stream;
}

QDataStream& operator>>(QDataStream& stream, SensorsData& value)
{
    QSet<quint8> sensors;
    float externalSupplyVoltage = 0.0f;
    float internalSupplyVoltage = 0.0f;
    bool circuitBreaker = false;
    bool batteryCharge = false;
    ContainerReader::readSet(stream, sensors, 1);
    stream >> externalSupplyVoltage >> internalSupplyVoltage >> circuitBreaker >> batteryCharge;
    value.setExternalSupplyVoltage(externalSupplyVoltage);
    value.setInternalSupplyVoltage(internalSupplyVoltage);
    value.setCircuitBreaker(circuitBreaker);
    value.setBatteryCharge(batteryCharge);
    // Must come last: the four setters above have marked every key. If the set read was 0 and 2,
    // the marks are 0 to 3 until this line puts back 0 and 2.
    value.setSensors(sensors);
    return stream;
}
