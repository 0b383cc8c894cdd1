/*
 * Computes electrode positions, potentials and resistances on the line from four parameters and
 * two tables of per-electrode overrides. position() feeds distance(), which feeds potential(), and
 * the resistance and voltage methods are differences of two potential() calls. No locking is done
 * here, so a shared copy needs its holder's mutex.
 */
#include "HalfSpaceModel.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double Pi = 3.14159265358979323846;
}

HalfSpaceModel::HalfSpaceModel(double resistivity, double spacing, double contactResistance,
                               double electrodeRadius)
    : m_resistivity(resistivity)
    , m_spacing(spacing)
    , m_contactResistance(contactResistance)
    , m_electrodeRadius(electrodeRadius)
{
}

double HalfSpaceModel::position(const HubElectrode& electrode) const
{
    // A position set by hand wins over the regular grid; without one, hub 1 relay 2 at 1 m spacing
    // lies at 66 + 2 = 68 m.
    const auto found = m_positions.constFind(key(electrode));
    if (found != m_positions.constEnd())
        return found.value();
    return (electrode.hub() * RelaysPerHub + electrode.electrode()) * m_spacing;
}

void HalfSpaceModel::setPosition(const HubElectrode& electrode, double metres)
{
    m_positions.insert(key(electrode), metres);
}

void HalfSpaceModel::setSelfPotential(const HubElectrode& electrode, double offsetMv, double driftMvPerSecond)
{
    m_selfPotentials.insert(key(electrode), SelfPotential{offsetMv, driftMvPerSecond});
}

double HalfSpaceModel::selfPotential(const HubElectrode& electrode, double seconds) const
{
    const auto found = m_selfPotentials.constFind(key(electrode));
    if (found == m_selfPotentials.constEnd())
        return 0.0;
    return found->offset + found->drift * seconds;
}

double HalfSpaceModel::distance(const HubElectrode& from, const HubElectrode& to) const
{
    // The lower bound keeps potential() from dividing by zero when an electrode is measured
    // against itself.
    return std::max(std::abs(position(from) - position(to)), m_electrodeRadius);
}

double HalfSpaceModel::loadResistance(const HubElectrode& a, const HubElectrode& b) const
{
    if (a == b)
        return 0.0;
    // At 1 mA the difference in mV is the resistance in ohm. With the default ground and A and B
    // 10 m apart: 200 + 100 / pi x (20 - 0.1), about 833 ohm.
    return (potential(a, b, 1.0, a) - potential(a, b, 1.0, b));
}

double HalfSpaceModel::potential(const HubElectrode& a, const HubElectrode& b, double currentMa,
                                 const HubElectrode& p) const
{
    if (a == b)
        return 0.0;
    double value = m_resistivity * currentMa / (2.0 * Pi) * (1.0 / distance(a, p) - 1.0 / distance(b, p));
    // The contact drop shows only at a terminal that carries current, so a receiver sharing A or B
    // sees it too.
    if (p == a)
        value += currentMa * m_contactResistance;
    else if (p == b)
        value -= currentMa * m_contactResistance;
    return value;
}

double HalfSpaceModel::transferResistance(const HubElectrode& a, const HubElectrode& b,
                                          const HubElectrode& m, const HubElectrode& n) const
{
    return potential(a, b, 1.0, m) - potential(a, b, 1.0, n);
}

double HalfSpaceModel::potentialDifference(const HubElectrode& a, const HubElectrode& b, double currentMa,
                                           const HubElectrode& m, const HubElectrode& n, double seconds) const
{
    return potential(a, b, currentMa, m) - potential(a, b, currentMa, n) + selfPotential(m, seconds)
        - selfPotential(n, seconds);
}
