#pragma once

#include <QMap>
#include <QSet>
#include <QVector>

// The samples of one collection, per receiver, with the count expected from
// each. The receivers are fixed by the constructor.
class ReceiversData
{
public:
    ReceiversData(quint8 hardwareIdentifier, quint16 samples);
    ReceiversData(const QSet<quint8>& hardwareIdentifiers, quint16 samples);

    // An empty list for a receiver the object does not hold.
    const QVector<float>& receiverData(quint8 hardwareIdentifier) const;
    bool contains(quint8 hardwareIdentifier) const;
    // A receiver the object does not hold is logged and not added.
    void addReceiverDatum(quint8 hardwareIdentifier, float value);
    // False with the lowest receiver whose count is not exactly the expected one.
    bool full(quint8& notFull) const;

private:
    void addReceiver(quint8 hardwareIdentifier);

    QMap<quint8, QVector<float>> m_receiversData;
    quint16 m_samples;
};
