#pragma once

#include <QDataStream>
#include <QIODevice>
#include <QMap>
#include <QSet>
#include <QVector>
#include <QList>

// Reads counted containers from a message body without trusting the count.
// Qt's own operators reserve memory for the announced count before reading a
// single item, so a hostile count of 0x40000000 throws std::bad_alloc out of
// the socket handler. Here a count that cannot fit in the bytes left (at
// minItemBytes per item) leaves the container empty and the stream at its
// end, so every later field reads as zero or empty, as with a short body.
class ContainerReader
{
public:
    template <typename Container>
    static void readSequence(QDataStream& stream, Container& container, qint64 minItemBytes)
    {
        container.clear();
        quint32 count = 0;
        if (!readCount(stream, count, minItemBytes))
            return;
        for (quint32 i = 0; i < count; ++i) {
            typename Container::value_type item;
            stream >> item;
            if (stream.status() != QDataStream::Ok) {
                container.clear();
                return;
            }
            container.append(item);
        }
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
            stream >> item;
            if (stream.status() != QDataStream::Ok) {
                set.clear();
                return;
            }
            set.insert(item);
        }
    }

    // Pairs are inserted as they come, with multi-insertion.
    template <typename K, typename V>
    static void readMap(QDataStream& stream, QMap<K, V>& map, qint64 minItemBytes)
    {
        map.clear();
        quint32 count = 0;
        if (!readCount(stream, count, minItemBytes))
            return;
        for (quint32 i = 0; i < count; ++i) {
            K key;
            V value;
            stream >> key >> value;
            if (stream.status() != QDataStream::Ok) {
                map.clear();
                return;
            }
            map.insertMulti(key, value);
        }
    }

    // Marks the stream as read past its end and drains the device, so that
    // every following read yields zero or empty.
    static void exhaust(QDataStream& stream);

private:
    static bool readCount(QDataStream& stream, quint32& count, qint64 minItemBytes);
};
