/*
 * Logs each accepted frame, asks the responder for replies and queues them to the event loop, so a
 * writer never receives an answer inside its own write call.
 */
#include "ScriptedCanBusDevice.h"

#include <QMetaObject>

ScriptedCanBusDevice::ScriptedCanBusDevice(QObject* parent)
    : QCanBusDevice(parent)
{
}

QList<QCanBusFrame> ScriptedCanBusDevice::frames(const QStringList& texts)
{
    QList<QCanBusFrame> result;
    for (const QString& text : texts) {
        const QStringList parts = text.split(QLatin1Char(' '));
        // "9 4a000001" becomes decimal identifier 9 with four payload bytes; a text without a
        // space gives an empty payload.
        result.append(QCanBusFrame(parts.at(0).toUInt(), QByteArray::fromHex(parts.value(1).toLatin1())));
    }
    return result;
}

void ScriptedCanBusDevice::deliver(const QList<QCanBusFrame>& frames)
{
    enqueueReceivedFrames(frames.toVector());
}

bool ScriptedCanBusDevice::writeFrame(const QCanBusFrame& frame)
{
    if (m_refuseWrites)
        return false;
    m_written.append(frame);
    const QList<QCanBusFrame> replies = m_responder ? m_responder(frame) : QList<QCanBusFrame>();
    // The lambda holds its own copy of the replies, because it runs after this call has returned.
    if (!replies.isEmpty())
        QMetaObject::invokeMethod(this, [this, replies] { deliver(replies); }, Qt::QueuedConnection);
    return true;
}

QString ScriptedCanBusDevice::interpretErrorFrame(const QCanBusFrame&)
{
    return QString();
}

bool ScriptedCanBusDevice::open()
{
    setState(QCanBusDevice::ConnectedState);
    return true;
}

void ScriptedCanBusDevice::close()
{
    setState(QCanBusDevice::UnconnectedState);
}
