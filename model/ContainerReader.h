#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVector>
#include <QList>

// Reads counted containers from a message body without trusting the count.
// Qt's own operators reserve memory for the announced count before reading a
// single item, so a hostile count of 0x40000000 throws std::bad_alloc out of
// the socket handler. Here a count that cannot fit in the bytes left (at
// minItemBytes per item) leaves the container empty and the stream at its
// end, so every later field reads as zero or empty, as with a short body.
// A damaged item does the same. Texts and byte arrays are counted too: Qt
// resizes them by up to a mebibyte before it finds the body too short.
class ContainerReader
{
public:
    // Items are read with readItem; pass readItem for a nested container
    // to read the inner one with its own checked count.
    template <typename Container, typename ReadItem>
    static void readSequence(QDataStream& stream, Container& container, qint64 minItemBytes, ReadItem readItem)
    {
        container.clear();
        quint32 count = 0;
        if (!readCount(stream, count, minItemBytes))
            return;
        for (quint32 i = 0; i < count; ++i) {
            typename Container::value_type item;
            readItem(stream, item);
            if (stream.status() != QDataStream::Ok) {
                container.clear();
                exhaust(stream);
                return;
            }
            container.append(item);
        }
    }

    template <typename Container>
    static void readSequence(QDataStream& stream, Container& container, qint64 minItemBytes)
    {
        readSequence(stream, container, minItemBytes, [](QDataStream& s, auto& item) { readItem(s, item); });
    }

    template <typename T>
    static void readSet(QDataStream& stream, QSet<T>& set, qint64 minItemBytes)
    {
        set.clear();
        quint32 count = 0;
        if (!readCount(stream, count, minItemBytes))
            return;
        for (quint32 i = 0; i < count; ++i) {
            T item;
            readItem(stream, item);
            if (stream.status() != QDataStream::Ok) {
                set.clear();
                exhaust(stream);
                return;
            }
            set.insert(item);
        }
    }

    // Pairs are inserted as they come, with multi-insertion. Keys are read
    // with readItem, values with readValue.
    template <typename K, typename V, typename ReadValue>
    static void readMap(QDataStream& stream, QMap<K, V>& map, qint64 minItemBytes, ReadValue readValue)
    {
        map.clear();
        quint32 count = 0;
        if (!readCount(stream, count, minItemBytes))
            return;
        for (quint32 i = 0; i < count; ++i) {
            K key;
            V value;
            readItem(stream, key);
            readValue(stream, value);
            if (stream.status() != QDataStream::Ok) {
                map.clear();
                exhaust(stream);
                return;
            }
            // A repeated key keeps both entries, as Qt's own reader does.
            QT_WARNING_PUSH
            QT_WARNING_DISABLE_DEPRECATED
            map.insertMulti(key, value);
            QT_WARNING_POP
        }
    }

    template <typename K, typename V>
    static void readMap(QDataStream& stream, QMap<K, V>& map, qint64 minItemBytes)
    {
        readMap(stream, map, minItemBytes, [](QDataStream& s, auto& value) { readItem(s, value); });
    }

    template <typename T>
    static void readItem(QDataStream& stream, T& item)
    {
        stream >> item;
    }
    // Null (count 0xFFFFFFFF), empty and filled stay apart as Qt keeps them.
    static void readItem(QDataStream& stream, QString& text);
    static void readItem(QDataStream& stream, QByteArray& bytes);

    // Marks the stream as read past its end and drains the device, so that
    // every following read yields zero or empty.
    static void exhaust(QDataStream& stream);

private:
    static bool readCount(QDataStream& stream, quint32& count, qint64 minItemBytes);
    // The length prefix of a text or byte array; false when it does not fit.
    static bool readLength(QDataStream& stream, quint32& length, bool& null);
};
