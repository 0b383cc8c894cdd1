/*
 * Converts between integers and big-endian payload bytes, with the double-word functions built on
 * the word ones.
 */
#include "Bytes.h"

quint8 Bytes::at(const QByteArray& bytes, int index)
{
    return static_cast<quint8>(bytes.at(index));
}

QString Bytes::hex(quint32 value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0'));
}

QByteArray Bytes::flag(bool value)
{
    return QByteArray(1, value ? char(1) : char(0));
}

QByteArray Bytes::word(quint16 value)
{
    QByteArray bytes;
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
    return bytes;
}

// High half first: 0x12345678 becomes 12 34 56 78.
QByteArray Bytes::doubleWord(quint32 value)
{
    return word(quint16(value >> 16)) + word(quint16(value & 0xFFFF));
}

quint16 Bytes::toWord(const QByteArray& bytes)
{
    return quint16((quint16(at(bytes, 0)) << 8) | at(bytes, 1));
}

// Needs at least four bytes. Widening before the shift keeps a high half from 0x8000 up out of
// signed overflow.
quint32 Bytes::toDoubleWord(const QByteArray& bytes)
{
    return (quint32(toWord(bytes)) << 16) | toWord(bytes.mid(2));
}
