#pragma once

#include <QCanBusFrame>

// One CAN data frame of the trace: when it was seen and in which direction.
class Record
{
public:
    Record(quint32 timeStamp, const QCanBusFrame& canBusFrame, bool output);

    quint32 timeStamp() const { return m_timeStamp; }
    const QCanBusFrame& canBusFrame() const { return m_canBusFrame; }
    // True for a frame written by a task thread, false for a received one.
    bool output() const { return m_output; }

private:
    quint32 m_timeStamp;
    QCanBusFrame m_canBusFrame;
    bool m_output;
};
