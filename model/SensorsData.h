#pragma once

#include <QDataStream>
#include <QSet>

// The supply readings of one hub; a key in sensors() marks a reading present
// (0 external voltage, 1 internal voltage, 2 circuit breaker, 3 battery).
class SensorsData
{
public:
    void setExternalSupplyVoltage(float value);
    void setInternalSupplyVoltage(float value);
    void setCircuitBreaker(bool value);
    void setBatteryCharge(bool value);
    void setSensors(const QSet<quint8>& sensors);

    const QSet<quint8>& sensors() const { return m_sensors; }
    float externalSupplyVoltage() const { return m_externalSupplyVoltage; }
    float internalSupplyVoltage() const { return m_internalSupplyVoltage; }
    bool circuitBreaker() const { return m_circuitBreaker; }
    bool batteryCharge() const { return m_batteryCharge; }

private:
    QSet<quint8> m_sensors;
    float m_externalSupplyVoltage = 0.0f;
    float m_internalSupplyVoltage = 0.0f;
    bool m_circuitBreaker = false;
    bool m_batteryCharge = false;
};

QDataStream& operator<<(QDataStream& stream, const SensorsData& value);
QDataStream& operator>>(QDataStream& stream, SensorsData& value);
