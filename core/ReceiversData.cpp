/*
 * Gathers values into one list per receiver and compares each list with a common expected count.
 * The constructors create the map entries, and addReceiverDatum() appends only to entries that
 * exist, so a stray identifier cannot change what full() checks.
 */
#include "ReceiversData.h"

#include "Bytes.h"

#include <QDebug>

ReceiversData::ReceiversData(quint8 hardwareIdentifier, quint16 samples)
    : m_samples(samples)
{
    addReceiver(hardwareIdentifier);
}

ReceiversData::ReceiversData(const QSet<quint8>& hardwareIdentifiers, quint16 samples)
    : m_samples(samples)
{
    for (const quint8 hardwareIdentifier : hardwareIdentifiers)
        addReceiver(hardwareIdentifier);
}

void ReceiversData::addReceiver(quint8 hardwareIdentifier)
{
    QVector<float>& list = m_receiversData[hardwareIdentifier];
    // Made for 0 samples, a collection holds one 0.0 per receiver and is
    // never full: its callers skip the collection.
    if (m_samples > 0)
        list.reserve(m_samples);
    else
        list.append(0.0f);
}

const QVector<float>& ReceiversData::receiverData(quint8 hardwareIdentifier) const
{
    // Static, so that the reference returned for a missing receiver outlives the call.
    static const QVector<float> none;
    const auto it = m_receiversData.constFind(hardwareIdentifier);
    return it == m_receiversData.constEnd() ? none : it.value();
}

bool ReceiversData::contains(quint8 hardwareIdentifier) const
{
    return m_receiversData.contains(hardwareIdentifier);
}

void ReceiversData::addReceiverDatum(quint8 hardwareIdentifier, float value)
{
    const auto it = m_receiversData.find(hardwareIdentifier);
    if (it == m_receiversData.end()) {
        qWarning().noquote() << QStringLiteral("ReceiversData::addReceiverDatum, hardwareIdentifier == 0x%1, "
                                               "!m_receiversData.contains(hardwareIdentifier)")
                                    .arg(Bytes::hex(hardwareIdentifier, 2));
        return;
    }
    it.value().append(value);
}

// An object made from an empty set is full at once, as the loop has nothing to check. On true,
// notFull keeps the caller's value. With 100 samples expected, 101 values count as not full just
// as 99 do.
bool ReceiversData::full(quint8& notFull) const
{
    for (auto it = m_receiversData.constBegin(); it != m_receiversData.constEnd(); ++it) {
        if (it.value().size() != m_samples) {
            notFull = it.key();
            return false;
        }
    }
    return true;
}
