#pragma once

#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>

class ReceiversData;
class UsualThread;

// What the relay matrix checks of the laboratory and of the test stand
// share. Each switching puts the test voltage on some switch rows; one
// positive shot then takes one sample from every row receiver, and each
// reading must either reach the input receivers' clamping value (its row
// carries the voltage) or stay below it. What is switched, where and with
// which waits stays with each check.
class RelayMatrix
{
public:
    // The input readings are clamped here, so a row that carries the test
    // voltage reads exactly this.
    static constexpr float Threshold = 20000.0f;
    // About 24914.5 mV: above the threshold on every row that carries it.
    static constexpr quint16 TestVoltageIndex = 102;

    // Channel to the reading (mV) and whether it failed. Keyed by channel,
    // so the rows come out in ascending order whatever the receiver set's.
    using Readings = QMap<quint8, QPair<float, bool>>;

    // The words of the receiver lines, translated in the calling check.
    struct Words
    {
        QString row;
        QString inputVoltage;
        QString millivolts;
        QString ok;
        QString fail;
    };

    // The row receivers of switch rows 1 to rows - 1 (at most 7, row 0
    // carries the current and has none); every other receiver is switched
    // off and never sampled.
    explicit RelayMatrix(quint8 rows);

    const QSet<quint8>& rowReceivers() const { return m_rowReceivers; }
    const QSet<quint8>& otherReceivers() const { return m_otherReceivers; }

    // The receiver that watches switch row 1 to 7.
    static quint8 rowReceiver(quint8 row);
    // The switch row that a row receiver watches.
    static quint8 row(quint8 hardwareIdentifier);

    // Row receivers on at the set rate and unswapped, the others off.
    bool prepareReceivers(UsualThread& thread) const;

    // Every row receiver's one reading: one in `reaching` fails below the
    // threshold, any other at or above it, and any that is no finite number.
    Readings readings(const ReceiversData& data, const QSet<quint8>& reaching) const;
    static bool failed(const Readings& readings);
    // One line per reading, each opening with a line feed.
    static QString lines(const Readings& readings, const Words& words);
    // The verdict of one shot: every reading's line when any failed, else
    // empty.
    QString failureLines(const ReceiversData& data, const QSet<quint8>& reaching, const Words& words) const;

private:
    QSet<quint8> m_rowReceivers;
    QSet<quint8> m_otherReceivers;
};
