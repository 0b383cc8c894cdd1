#pragma once

#include <QByteArray>
#include <QString>

// Payload bytes are unsigned on the bus: QByteArray::at gives a signed char,
// which would turn every code, identifier and value byte from 0x80 up
// negative. Every read of a payload byte goes through at().
class Bytes
{
public:
    static quint8 at(const QByteArray& bytes, int index);
    // Lower-case hexadecimal, zero-padded to the given number of digits, no "0x".
    static QString hex(quint32 value, int digits);
    // Big-endian encodings of the data bytes.
    static QByteArray flag(bool value);
    static QByteArray word(quint16 value);
    static QByteArray doubleWord(quint32 value);
    static quint16 toWord(const QByteArray& bytes);
    static quint32 toDoubleWord(const QByteArray& bytes);
};
