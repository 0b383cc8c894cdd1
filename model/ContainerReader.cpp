/*
 * Compares each count or length prefix with the bytes the device still holds before any item is
 * read. readCount does this for containers, readLength for texts and byte arrays. A prefix that
 * does not fit goes to exhaust, and the failed status then passes outward through nested readers.
 */
#include "ContainerReader.h"

#include <QSysInfo>

void ContainerReader::exhaust(QDataStream& stream)
{
    // Integer reads still take bytes from the device after a failed status, so the position must
    // move too. setStatus replaces only Ok, which keeps an earlier error.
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
    // The division rounds down: with 20 bytes left and 8 per item, a count of 2 passes and 3 is
    // refused. Without a device only a count of 0 passes.
    if (qint64(count) > left / minItemBytes) {
        count = 0;
        exhaust(stream);
        return false;
    }
    return true;
}

bool ContainerReader::readLength(QDataStream& stream, quint32& length, bool& null)
{
    null = false;
    length = 0;
    stream >> length;
    if (stream.status() != QDataStream::Ok)
        return false;
    // The null marker has to be tested before the size check, which would refuse it as a huge
    // length.
    if (length == 0xFFFFFFFFu) {
        null = true;
        return true;
    }
    const QIODevice* device = stream.device();
    const qint64 left = device ? device->bytesAvailable() : 0;
    if (qint64(length) > left) {
        exhaust(stream);
        return false;
    }
    return true;
}

void ContainerReader::readItem(QDataStream& stream, QString& text)
{
    text = QString();
    quint32 bytes = 0;
    bool null = false;
    if (!readLength(stream, bytes, null) || null)
        return;
    // UTF-16 code units: an odd count is damaged.
    if (bytes % 2 != 0) {
        exhaust(stream);
        return;
    }
    const int units = int(bytes / 2);
    text.resize(units);
    stream.readRawData(reinterpret_cast<char*>(text.data()), int(bytes));
    // Swaps only when stream and host differ: bytes 00 41 from a big-endian stream load as 0x4100
    // on a little-endian host and become 0x0041, the letter A.
    if ((stream.byteOrder() == QDataStream::BigEndian) != (QSysInfo::ByteOrder == QSysInfo::BigEndian)) {
        ushort* unit = reinterpret_cast<ushort*>(text.data());
        for (int i = 0; i < units; ++i)
            unit[i] = ushort((unit[i] << 8) | (unit[i] >> 8));
    }
}

void ContainerReader::readItem(QDataStream& stream, QByteArray& bytes)
{
    bytes = QByteArray();
    quint32 length = 0;
    bool null = false;
    if (!readLength(stream, length, null) || null)
        return;
    bytes = QByteArray(int(length), Qt::Uninitialized);
    stream.readRawData(bytes.data(), int(length));
}
