#include "ContainerReader.h"

void ContainerReader::exhaust(QDataStream& stream)
{
    if (QIODevice* device = stream.device())
        device->seek(device->size());
    stream.setStatus(QDataStream::ReadPastEnd);
}

bool ContainerReader::readCount(QDataStream& stream, quint32& count, qint64 minItemBytes)
{
    count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok) {
        count = 0;
        return false;
    }
    const QIODevice* device = stream.device();
    const qint64 left = device ? device->bytesAvailable() : 0;
    if (minItemBytes < 1)
        minItemBytes = 1;
    if (qint64(count) > left / minItemBytes) {
        count = 0;
        exhaust(stream);
        return false;
    }
    return true;
}
