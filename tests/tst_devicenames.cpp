/*
 * Checks the short and long device names that Hardware::DeviceInfo builds from a hub index and a
 * module identifier. names_data() numbers most rows with a running id, and names() tries each row
 * on two hubs. hubName() covers the bracketed hub number by itself.
 */
#include <QtTest>

#include "Hardware.h"

class DeviceNamesTest : public QObject
{
    Q_OBJECT

private slots:
    void names_data()
    {
        QTest::addColumn<int>("identifier");
        QTest::addColumn<QString>("shortCode");
        QTest::addColumn<QString>("longText");
        const QStringList inputs{"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "13"};
        const QList<QPair<QString, QString>> fixed{
            {"SM  ", "Supply manager"},
            {"TX  ", "Transmitter"},
            {"TC  ", "Transmitter controller"},
            {"S1  ", "Switch #1"},
            {"S2  ", "Switch #2"},
            {"S3  ", "Switch #3"},
            {"S4  ", "Switch #4"},
            {"RX-C", "Output current receiver"},
            {"RX-V", "Output voltage receiver"},
        };
        // The position in the lists is the identifier: nine fixed names take 0 to 8 and the
        // thirteen inputs 9 to 21, so "01" belongs to 9. Inserting a name shifts all that follow,
        // and the rows from 22 on are numbered by hand.
        int id = 0;
        for (const auto& name : fixed) {
            QTest::addRow("%d", id) << id << name.first << name.second;
            ++id;
        }
        for (const QString& channel : inputs) {
            QTest::addRow("%d", id) << id << "RX" + channel << "Input voltage receiver #" + channel;
            ++id;
        }
        QTest::newRow("22") << 22 << "HL  " << "HL transceiver";
        QTest::newRow("23") << 23 << "LH  " << "LH transceiver";
        QTest::newRow("24") << 24 << "????" << "Unknown";
        QTest::newRow("50") << 50 << "BPI " << "BPI-M1+";
        // Only the short name knows 255; the long one falls back to "Unknown".
        QTest::newRow("255") << 255 << "RX##" << "Unknown";
    }
    void names()
    {
        QFETCH(int, identifier);
        QFETCH(QString, shortCode);
        QFETCH(QString, longText);
        // Hub indexes count from 0 but are shown from 1. The long name has a space after the
        // bracket, the short one has none.
        QCOMPARE(Hardware::DeviceInfo::shortName(0, quint8(identifier)), "[1]" + shortCode);
        QCOMPARE(Hardware::DeviceInfo::shortName(3, quint8(identifier)), "[4]" + shortCode);
        QCOMPARE(Hardware::DeviceInfo::longName(0, quint8(identifier)), "[1] " + longText);
        QCOMPARE(Hardware::DeviceInfo::longName(3, quint8(identifier)), "[4] " + longText);
    }

    void hubName()
    {
        QCOMPARE(Hardware::DeviceInfo::hubName(0), QStringLiteral("[1]"));
        // The sum must not wrap around in eight bits: 255 becomes 256, not 0.
        QCOMPARE(Hardware::DeviceInfo::hubName(255), QStringLiteral("[256]"));
    }
};

QTEST_GUILESS_MAIN(DeviceNamesTest)
#include "tst_devicenames.moc"
