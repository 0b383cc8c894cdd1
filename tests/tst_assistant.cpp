#include <QtTest>

#include "Assistant.h"
#include "Hardware.h"
#include "Hubs.h"
#include "ServerSide.h"
#include "Settings.h"

namespace {

QSet<quint8> range(int first, int last)
{
    QSet<quint8> set;
    for (int id = first; id <= last; ++id)
        set.insert(quint8(id));
    return set;
}

const QSet<quint8> OtherHub{0, 3, 4, 5, 6, 22, 23};

} // namespace

class AssistantTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        Settings::instance()->setSixtySamplesPerSecond(false);
        Hubs::instance()->setHubs(1);
    }

    // Exactly one switch block takes a relay; none past the last (-1).
    void relayBlock_data()
    {
        QTest::addColumn<int>("relay");
        QTest::addColumn<int>("identifier");
        QTest::newRow("0") << 0 << 3;
        QTest::newRow("15") << 15 << 3;
        QTest::newRow("16") << 16 << 4;
        QTest::newRow("32") << 32 << 4;
        QTest::newRow("33") << 33 << 5;
        QTest::newRow("49") << 49 << 5;
        QTest::newRow("50") << 50 << 6;
        QTest::newRow("65") << 65 << 6;
        QTest::newRow("66, past the last") << 66 << -1;
        QTest::newRow("255") << 255 << -1;
    }
    void relayBlock()
    {
        QFETCH(int, relay);
        QFETCH(int, identifier);
        for (int id = 0; id <= 255; ++id) {
            QCOMPARE(Assistant::validateSwitchHardwareIdentifierRelay(quint8(id), quint8(relay)),
                     id == identifier);
        }
        QCOMPARE(Assistant::validateSwitchRelay(quint8(relay)), identifier >= 0);
        if (identifier >= 0) {
            const int block = Assistant::switchHardwareIdentifierToBlock(quint8(identifier));
            QVERIFY(Hardware::Switch::Property::FirstRelays[block] <= relay);
            QVERIFY(relay <= Hardware::Switch::Property::LastRelays[block]);
        }
    }

    void identifierSets_data()
    {
        QTest::addColumn<int>("hub");
        QTest::addColumn<QSet<quint8>>("expected");
        QTest::newRow("hub 0") << 0 << range(0, 22);
        QTest::newRow("hub 1") << 1 << OtherHub;
        QTest::newRow("hub 3") << 3 << OtherHub;
        QTest::newRow("hub 200, beyond any count") << 200 << OtherHub;
    }
    void identifierSets()
    {
        QFETCH(int, hub);
        QFETCH(QSet<quint8>, expected);
        QCOMPARE(Assistant::hardwareIdentifiers(quint8(hub)), expected);
        // Validation follows the set, not the hub count in use (one hub here).
        for (int id = 0; id <= 255; ++id)
            QCOMPARE(Assistant::validateHardwareIdentifier(quint8(hub), quint8(id)),
                     expected.contains(quint8(id)));
    }

    void kindSets()
    {
        QCOMPARE(Assistant::receiversHardwareIdentifiers(), range(7, 21));
        QCOMPARE(Assistant::inputVoltageReceiversHardwareIdentifiers(), range(9, 21));
        QCOMPARE(Assistant::outputCurrentVoltageReceiversHardwareIdentifiers(), range(7, 8));
        QCOMPARE(Assistant::switchesHardwareIdentifiers(), range(3, 6));
        for (int id = 0; id <= 255; ++id) {
            const quint8 value = quint8(id);
            QCOMPARE(Assistant::validateReceiverHardwareIdentifier(value), id >= 7 && id <= 21);
            QCOMPARE(Assistant::validateInputVoltageReceiverHardwareIdentifier(value), id >= 9 && id <= 21);
            QCOMPARE(Assistant::validateSwitchHardwareIdentifier(value), id >= 3 && id <= 6);
            QCOMPARE(int(Assistant::inputVoltageReceiverHardwareIdentifierToChannel(value)),
                     id >= 9 && id <= 21 ? id - 9 : 255);
            QCOMPARE(int(Assistant::switchHardwareIdentifierToBlock(value)),
                     id >= 3 && id <= 6 ? id - 3 : 255);
        }
    }

    void validateHub_data()
    {
        QTest::addColumn<int>("hubs");
        QTest::addColumn<int>("hub");
        QTest::addColumn<bool>("valid");
        QTest::newRow("one hub, 0") << 1 << 0 << true;
        QTest::newRow("one hub, 1") << 1 << 1 << false;
        QTest::newRow("four hubs, 3") << 4 << 3 << true;
        QTest::newRow("four hubs, 4") << 4 << 4 << false;
        QTest::newRow("no hubs, 0") << 0 << 0 << false;
    }
    void validateHub()
    {
        QFETCH(int, hubs);
        QFETCH(int, hub);
        QFETCH(bool, valid);
        Hubs::instance()->setHubs(quint8(hubs));
        QCOMPARE(Assistant::validateHub(quint8(hub)), valid);
    }

    void measurementTimeout_data()
    {
        QTest::addColumn<bool>("sixty");
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("timeout");
        QTest::newRow("50/s, 0") << false << 0 << 15;
        QTest::newRow("50/s, 1") << false << 1 << 35;
        QTest::newRow("50/s, 8") << false << 8 << 175;
        QTest::newRow("50/s, 500") << false << 500 << 10015;
        QTest::newRow("60/s, 0") << true << 0 << 15;
        QTest::newRow("60/s, 1") << true << 1 << 31;
        QTest::newRow("60/s, 8") << true << 8 << 148;
        QTest::newRow("60/s, 500") << true << 500 << 8348;
    }
    void measurementTimeout()
    {
        QFETCH(bool, sixty);
        QFETCH(int, samples);
        QFETCH(int, timeout);
        Settings::instance()->setSixtySamplesPerSecond(sixty);
        QCOMPARE(Assistant::measurementPeriod(), sixty ? 16.667f : 20.0f);
        QCOMPARE(int(Assistant::measurementTimeout(quint16(samples))), timeout);
    }

    void voltageIndex()
    {
        // Exact: the largest index is the transmitter's full 500 V.
        QVERIFY(Assistant::voltageIndexToVoltage(2047) == Hardware::Transmitter::Limit::MaxVoltage);
        QVERIFY(Assistant::voltageIndexToVoltage(0) == 0.0f);
        QVERIFY(qAbs(Assistant::voltageIndexToVoltage(51) - 12457.25f) < 0.01f);
        QVERIFY(Assistant::validateVoltageIndex(2047));
        QVERIFY(!Assistant::validateVoltageIndex(2048));
    }

    void outputCurrentVoltage_data()
    {
        QTest::addColumn<float>("current");
        QTest::addColumn<float>("voltage");
        QTest::addColumn<bool>("output");
        QTest::newRow("both at the limits") << 5.0f << 5000.0f << false;
        QTest::newRow("negative current") << -5.5f << 0.0f << true;
        QTest::newRow("negative voltage") << 0.0f << -5000.5f << true;
    }
    void outputCurrentVoltage()
    {
        QFETCH(float, current);
        QFETCH(float, voltage);
        QFETCH(bool, output);
        QCOMPARE(Assistant::validateOutputCurrentVoltage(current, voltage), output);
    }

    // The delimiters travel without a terminating zero.
    void delimiters()
    {
        QCOMPARE(ServerSide::Property::Delimiter.size(), 31);
        QCOMPARE(ServerSide::Property::Delimiter, QByteArray("ServerSide::Property::Delimiter"));
        QCOMPARE(ServerSide::Info::Delimiter.size(), 27);
        QCOMPARE(ServerSide::Info::Delimiter, QByteArray("ServerSide::Info::Delimiter"));
        QCOMPARE(Hardware::ServerSide::Property::Name, QStringLiteral("Jurnet"));
    }
};

QTEST_GUILESS_MAIN(AssistantTest)
#include "tst_assistant.moc"
