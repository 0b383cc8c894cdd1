#pragma once

#include <QMap>

#include <mutex>

// The calibration factor of each receiver (hardware identifier to factor),
// empty until an initialisation stores them. Guarded by a leaf lock: an
// abandoned task thread may still convert samples beside a newer task.
class Factors
{
public:
    static Factors* instance();

    void clearHardwareIdentifiersFactors();
    // Replaces an earlier factor of the same identifier.
    void addHardwareIdentifierFactor(quint8 hardwareIdentifier, float factor);
    // False, with factor untouched, when none is held for the identifier.
    bool hardwareIdentifierFactor(quint8 hardwareIdentifier, float& factor) const;

private:
    Factors() = default;

    mutable std::mutex m_mutex;
    QMap<quint8, float> m_factors;
};
