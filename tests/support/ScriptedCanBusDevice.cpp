#include "ScriptedCanBusDevice.h"

#include <QMetaObject>

ScriptedCanBusDevice::ScriptedCanBusDevice(QObject* parent)
    : QCanBusDevice(parent)
{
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
