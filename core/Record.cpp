/*
 * Keeps a copy of the frame with its time and direction.
 */
#include "Record.h"

Record::Record(quint32 timeStamp, const QCanBusFrame& canBusFrame, bool output)
    : m_timeStamp(timeStamp), m_canBusFrame(canBusFrame), m_output(output)
{
}
