#pragma once

// The ground under the simulated instrument: a homogeneous half-space of one
// resistivity with the electrodes on its surface, along a straight line.
//
// Units follow the server's: resistivity in ohm x m, distances in m,
// current in mA, voltage in mV, resistance in ohm (ohm x m x mA / m = mV).
//
// Geometry: relay r of hub h sits at x = (h x 66 + r) x spacing, so the
// cable of hub 1 continues where the cable of hub 0 ends (hub 0 relay 65 at
// 65 spacings, hub 1 relay 0 at 66). setPosition() moves single electrodes.
//
// Every electrode is a hemisphere of radius electrodeRadius() (distances
// below it count as the radius, so an electrode's own potential is finite)
// behind a contact resistance. A current I injected at A and taken out at B
// gives at a surface point P
//     V(P) = rho x I / (2 pi) x (1 / |AP| - 1 / |BP|)
// and at the terminal of an electrode that carries current the contact drop
// on top (+I x Rc at A, -I x Rc at B). So the transmitter sees
//     R(A, B) = 2 Rc + rho / pi x (1 / r0 - 1 / |AB|)
// and a four-electrode array the transfer resistance
//     (V(M) - V(N)) / I = rho / (2 pi) x (1/AM - 1/BM - 1/AN + 1/BN),
// which for a Wenner array of spacing a is rho / (2 pi a).
//
// Each electrode may carry a self-potential: an offset in mV plus a drift in
// mV per second, added to what a receiver between two electrodes reads.
//
// A plain value class: the simulated instrument keeps its own copy, tests
// build one to compute the answers they expect.

#include "HubElectrode.h"

#include <QHash>

class HalfSpaceModel
{
public:
    static constexpr int RelaysPerHub = 66;

    explicit HalfSpaceModel(double resistivity = 100.0, double spacing = 1.0,
                            double contactResistance = 100.0, double electrodeRadius = 0.05);

    double resistivity() const { return m_resistivity; }
    void setResistivity(double ohmMetre) { m_resistivity = ohmMetre; }
    double spacing() const { return m_spacing; }
    void setSpacing(double metres) { m_spacing = metres; }
    double contactResistance() const { return m_contactResistance; }
    void setContactResistance(double ohm) { m_contactResistance = ohm; }
    double electrodeRadius() const { return m_electrodeRadius; }
    void setElectrodeRadius(double metres) { m_electrodeRadius = metres; }

    // Position along the line, in m.
    double position(const HubElectrode& electrode) const;
    void setPosition(const HubElectrode& electrode, double metres);

    // Self-potential of one electrode at `seconds` after the start:
    // offset + drift x seconds, in mV.
    void setSelfPotential(const HubElectrode& electrode, double offsetMv, double driftMvPerSecond = 0.0);
    double selfPotential(const HubElectrode& electrode, double seconds) const;

    // Resistance between the transmitter terminals with A and B connected;
    // 0 when A and B are the same electrode (a short).
    double loadResistance(const HubElectrode& a, const HubElectrode& b) const;

    // Potential in mV at the terminal of electrode p while `currentMa` flows
    // in at a and out at b (self-potential not included).
    double potential(const HubElectrode& a, const HubElectrode& b, double currentMa,
                     const HubElectrode& p) const;

    // (V(M) - V(N)) / I in ohm, self-potential not included.
    double transferResistance(const HubElectrode& a, const HubElectrode& b,
                              const HubElectrode& m, const HubElectrode& n) const;

    // What a receiver between M and N reads, in mV: the potential difference
    // of the current plus the self-potential difference at `seconds`.
    double potentialDifference(const HubElectrode& a, const HubElectrode& b, double currentMa,
                               const HubElectrode& m, const HubElectrode& n, double seconds) const;

private:
    struct SelfPotential
    {
        double offset;
        double drift;
    };

    static int key(const HubElectrode& electrode) { return electrode.hub() * 256 + electrode.electrode(); }
    double distance(const HubElectrode& from, const HubElectrode& to) const;

    double m_resistivity;
    double m_spacing;
    double m_contactResistance;
    double m_electrodeRadius;
    QHash<int, double> m_positions;
    QHash<int, SelfPotential> m_selfPotentials;
};
