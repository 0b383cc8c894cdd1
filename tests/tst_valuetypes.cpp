/*
 * Pins the byte layout and the texts of small value types that travel through a QDataStream. The
 * write and read helpers prepare their stream with Customize::customizeDataStream before any value
 * passes, so both directions use the same version and float width. The cases compare against
 * literal bytes instead of reading back their own output, which would miss a change made alike on
 * both sides.
 */
#include <QtTest>

#include "Customize.h"
#include "HubElectrode.h"
#include "SensorsData.h"

class ValueTypesTest : public QObject
{
    Q_OBJECT

private:
    template <typename T>
    static QByteArray write(const T& value)
    {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        Customize::customizeDataStream(&stream);
        stream << value;
        return bytes;
    }

    // Does not look at the stream's status, so a body that ends early gives whatever the type's
    // operator leaves in the value. Two cases below rely on this.
    template <typename T>
    static T read(const QByteArray& bytes)
    {
        QDataStream stream(bytes);
        Customize::customizeDataStream(&stream);
        T value;
        stream >> value;
        return value;
    }

private slots:
    // Version 17 and nothing else: big-endian, floats as 8-byte doubles.
    void streamPreparation()
    {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        // Set to something other than the default beforehand, so that a preparation which resets
        // the byte order is noticed.
        stream.setByteOrder(QDataStream::LittleEndian);
        QCOMPARE(Customize::customizeDataStream(&stream), &stream);
        QCOMPARE(stream.version(), 17);
        QCOMPARE(stream.byteOrder(), QDataStream::LittleEndian);
        QCOMPARE(stream.floatingPointPrecision(), QDataStream::DoublePrecision);
        QVERIFY_EXCEPTION_THROWN(Customize::customizeDataStream(nullptr), std::bad_alloc);
    }

    void hubElectrodeText_data()
    {
        QTest::addColumn<int>("hub");
        QTest::addColumn<int>("electrode");
        QTest::addColumn<QString>("withHub");
        QTest::addColumn<QString>("withoutHub");
        QTest::newRow("first hub") << 0 << 5 << "1:5" << "5";
        QTest::newRow("last relay") << 0 << 65 << "1:65" << "65";
        // The shown hub is one higher than the stored one and must not wrap to 0 at the top of the
        // quint8 range.
        QTest::newRow("hub 255") << 255 << 7 << "256:7" << "7";
    }
    void hubElectrodeText()
    {
        QFETCH(int, hub);
        QFETCH(int, electrode);
        const HubElectrode value{quint8(hub), quint8(electrode)};
        QFETCH(QString, withHub);
        QFETCH(QString, withoutHub);
        QCOMPARE(value.toString(true), withHub);
        QCOMPARE(value.toString(false), withoutHub);
    }

    void hubElectrodeStream()
    {
        // One byte for each field, the hub first: 3 is 0x03 and 65 is 0x41.
        QCOMPARE(write(HubElectrode(3, 65)), QByteArray::fromHex("0341"));
        const HubElectrode back = read<HubElectrode>(QByteArray::fromHex("0341"));
        QVERIFY(back == HubElectrode(3, 65));
        QVERIFY(HubElectrode(1, 2) != HubElectrode(2, 1));
        // A body that ends after the hub leaves relay 0.
        QVERIFY(read<HubElectrode>(QByteArray::fromHex("02")) == HubElectrode(2, 0));
    }

    void sensorsDataStream()
    {
        SensorsData data;
        data.setExternalSupplyVoltage(12000.0f);
        data.setBatteryCharge(true);
        // No key was set directly: the two setters added the keys 0 and 3 themselves.
        QCOMPARE(data.sensors(), (QSet<quint8>{0, 3}));
        const QByteArray bytes = write(data);
        // A four-byte count, two one-byte keys, two voltages as eight-byte doubles and two flags
        // of one byte.
        QCOMPARE(bytes.size(), 4 + 2 + 8 + 8 + 2);
        QCOMPARE(bytes.left(4), QByteArray::fromHex("00000002"));
        // Starts after the two keys, because a QSet has no fixed order and they may be written
        // either way round. 40C77000 and zeros is 12000 as a double, and the last byte is the
        // battery flag.
        QCOMPARE(bytes.mid(6), QByteArray::fromHex("40C7700000000000" "0000000000000000" "0001"));

        QCOMPARE(write(SensorsData()), QByteArray::fromHex("00000000" "0000000000000000" "0000000000000000" "0000"));
    }

    void sensorsDataKeysComeFromTheBody()
    {
        // One key, 1, followed by values in all four fields. The set must hold just the listed key
        // and not be worked out from the fields that are filled.
        const QByteArray body = QByteArray::fromHex("0000000101" "40C7700000000000" "40C7700000000000" "0101");
        const SensorsData data = read<SensorsData>(body);
        QCOMPARE(data.sensors(), QSet<quint8>{1});
        QCOMPARE(data.internalSupplyVoltage(), 12000.0f);
        QVERIFY(data.circuitBreaker());
    }

    void sensorsDataHostileCount()
    {
        // A count far beyond the body leaves everything empty, without
        // reserving memory for it.
        const QByteArray body = QByteArray::fromHex("40000000" "01" "40C7700000000000");
        // The count asks for 0x40000000 keys, about a thousand million, while nine bytes follow.
        // The keys already read must be dropped as well, and the voltages stay at 0.
        const SensorsData data = read<SensorsData>(body);
        QVERIFY(data.sensors().isEmpty());
        QCOMPARE(data.externalSupplyVoltage(), 0.0f);
    }
};

QTEST_GUILESS_MAIN(ValueTypesTest)
#include "tst_valuetypes.moc"
