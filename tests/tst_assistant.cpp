/*
 * Checks the lookups and range checks of Assistant, then the numeric codes in Hardware and the
 * delimiters in ServerSide. Most tests read rows from a data function, and those about identifiers
 * go through the full byte range, so a wrongly accepted value fails as surely as a wrongly refused
 * one. The hub count and the sampling rate are process-wide settings that some tests change;
 * cleanup puts them back after each test function and data row.
 */
#include <QtTest>

#include "Assistant.h"
#include "Hardware.h"
#include "Hubs.h"
#include "ServerSide.h"
#include "Settings.h"

namespace {

// Both ends belong to the set, so range(7, 8) holds two identifiers, and a last below first gives
// an empty set. The counter is an int because a quint8 would wrap from 255 to 0 and never pass a
// last of 255.
QSet<quint8> range(int first, int last)
{
    QSet<quint8> set;
    for (int id = first; id <= last; ++id)
        set.insert(quint8(id));
    return set;
}

// What the tested hubs other than 0 must answer. Compared with hub 0's 0 to 22 it lacks 1, 2 and 7
// to 21, and it has 23, which hub 0 does not.
const QSet<quint8> OtherHub{0, 3, 4, 5, 6, 22, 23};

} // namespace

class AssistantTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after a failed row too, so a changed rate or hub count does not leak into
    // the next one. identifierSets relies on the single hub set here.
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
        // The rows stand on both sides of each boundary, so a limit moved by one changes at least
        // one result. The blocks differ in size: 3 and 6 take 16 relays, 4 and 5 take 17.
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
        // The counter must be wider than a byte, or it would wrap at 255 and the loop would not
        // end. For a relay past the last, identifier is -1, which no id equals, so all 256
        // identifiers must refuse it.
        for (int id = 0; id <= 255; ++id) {
            QCOMPARE(Assistant::validateSwitchHardwareIdentifierRelay(quint8(id), quint8(relay)),
                     id == identifier);
        }
        QCOMPARE(Assistant::validateSwitchRelay(quint8(relay)), identifier >= 0);
        // Without this guard -1 would become 255 as a quint8. The block lookup answers 255 for
        // that, far outside the relay arrays indexed below.
        if (identifier >= 0) {
            // Relay 16 belongs to identifier 4, which gives block 1, so 16 must lie between
            // FirstRelays[1] and LastRelays[1], both included.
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
        // The receivers split without overlap into 7 and 8, which measure output, and 9 to 21,
        // which measure input voltage. Moving one identifier between the kinds therefore means
        // changing two of these sets and the loop below.
        QCOMPARE(Assistant::receiversHardwareIdentifiers(), range(7, 21));
        QCOMPARE(Assistant::inputVoltageReceiversHardwareIdentifiers(), range(9, 21));
        QCOMPARE(Assistant::outputCurrentVoltageReceiversHardwareIdentifiers(), range(7, 8));
        QCOMPARE(Assistant::switchesHardwareIdentifiers(), range(3, 6));
        for (int id = 0; id <= 255; ++id) {
            const quint8 value = quint8(id);
            QCOMPARE(Assistant::validateReceiverHardwareIdentifier(value), id >= 7 && id <= 21);
            QCOMPARE(Assistant::validateInputVoltageReceiverHardwareIdentifier(value), id >= 9 && id <= 21);
            QCOMPARE(Assistant::validateSwitchHardwareIdentifier(value), id >= 3 && id <= 6);
            // Channels count from zero within the kind, so 9 gives 0 and 21 gives 12. An
            // identifier of another kind gives 255, which callers have to test for before using
            // the result as an index. The cast to int matches the type of the conditional, as
            // QCOMPARE wants both sides alike.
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
        // A hub is valid while its number is below the count: with four hubs 3 is the last one.
        // With a count of zero even hub 0 is refused.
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
        // The timeout is the period times the samples plus 15, cut to a whole number. At 60/s, 8
        // samples give 8 * 16.667 + 15 = 148.336, hence 148. One sample gives 31.667 and must
        // yield 31, so rounding to the nearest would fail.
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
        // QCOMPARE allows floats a small relative difference, so the period need not match these
        // literals bit for bit.
        QCOMPARE(Assistant::measurementPeriod(), sixty ? 16.667f : 20.0f);
        QCOMPARE(int(Assistant::measurementTimeout(quint16(samples))), timeout);
    }

    void voltageIndex()
    {
        // Exact: the largest index is the transmitter's full 500 V.
        QVERIFY(Assistant::voltageIndexToVoltage(2047) == Hardware::Transmitter::Limit::MaxVoltage);
        // Compared with == since zero has to come out exactly.
        QVERIFY(Assistant::voltageIndexToVoltage(0) == 0.0f);
        // On a linear scale with 500000 at index 2047, index 51 gives 51 * 500000 / 2047 =
        // 12457.254, which is within 0.01 of the literal.
        QVERIFY(qAbs(Assistant::voltageIndexToVoltage(51) - 12457.25f) < 0.01f);
        QVERIFY(Assistant::validateVoltageIndex(2047));
        QVERIFY(!Assistant::validateVoltageIndex(2048));
    }

    void outputCurrentVoltage_data()
    {
        QTest::addColumn<float>("current");
        QTest::addColumn<float>("voltage");
        QTest::addColumn<bool>("output");
        // The limits themselves are still allowed; only a value beyond them counts as output. The
        // sign does not matter, and one of the two quantities is enough, as the rows with a zero
        // beside the excess show.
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

    // The one-byte codes on the bus. The simulated instrument shares these
    // constants, so a wrong value would pass every other test.
    void canCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("wire");
// The row is named after the constant's own text, so a failure tells which code is wrong. The cast
// brings constants of different types into one int column.
#define CODE(name, value) QTest::newRow(#name) << int(Hardware::name) << (value)
        CODE(General::Command::Ping, 0x00);
        CODE(General::Command::Firmware, 0x01);
        CODE(SupplyManager::Command::SMExt, 0x10);
        CODE(SupplyManager::Command::SMInt, 0x11);
        CODE(SupplyManager::Command::SMReset, 0x12);
        CODE(SupplyManager::Command::SMFuse, 0x13);
        CODE(SupplyManager::Command::SMSetC, 0x14);
        CODE(SupplyManager::Command::SMGetC, 0x15);
        CODE(SupplyManager::Command::SMRead, 0x16);
        CODE(SupplyManager::Command::SMWrite, 0x17);
        CODE(Transmitter::Command::TSet, 0x20);
        CODE(Transmitter::Command::TAB, 0x21);
        CODE(Transmitter::Command::TBA, 0x22);
        CODE(Transmitter::Command::TDischarge, 0x23);
        CODE(Transmitter::Command::TStop, 0x24);
        CODE(Transmitter::Command::TRead, 0x25);
        CODE(Transmitter::Command::TWrite, 0x26);
        CODE(Switch::Command::SCfg, 0x30);
        CODE(Switch::Command::SApply, 0x31);
        CODE(Switch::Command::SReset, 0x32);
        CODE(Switch::Command::SOff, 0x33);
        CODE(Receiver::Command::RSet, 0x40);
        CODE(Receiver::Command::RRate, 0x41);
        CODE(Receiver::Command::RSwap, 0x42);
        CODE(Receiver::Command::RStart, 0x43);
        CODE(Receiver::Command::RStop, 0x44);
        CODE(Receiver::Command::RRead, 0x45);
        CODE(Receiver::Command::RWrite, 0x46);
        CODE(Receiver::Command::ROff, 0x47);
        CODE(TransmitterController::Command::TCSet, 0x50);
        CODE(TransmitterController::Command::TCAB, 0x51);
        CODE(TransmitterController::Command::TCBA, 0x52);
        CODE(TransmitterController::Command::TCStop, 0x53);
        // The other supply codes fill 0x10 to 0x1F, and ReSMWrite lies outside that range at 0x0A.
        // Code that took the module kind from the high digit would misplace this reply.
        CODE(SupplyManager::Message::ReSMWrite, 0x0A);
        CODE(General::Message::ReFirmware, 0x0E);
        CODE(General::Message::RePing, 0x0F);
        CODE(SupplyManager::Message::ReSMRead, 0x18);
        CODE(SupplyManager::Message::ReSMGetC, 0x19);
        CODE(SupplyManager::Message::ReSMSetC, 0x1A);
        CODE(SupplyManager::Message::ReSMFuse, 0x1B);
        CODE(SupplyManager::Message::SMOff, 0x1C);
        CODE(SupplyManager::Message::ReSMReset, 0x1D);
        CODE(SupplyManager::Message::ReSMInt, 0x1E);
        CODE(SupplyManager::Message::ReSMExt, 0x1F);
        CODE(Transmitter::Message::ReTWrite, 0x28);
        CODE(Transmitter::Message::ReTRead, 0x29);
        CODE(Transmitter::Message::TOff, 0x2A);
        CODE(Transmitter::Message::ReTStop, 0x2B);
        CODE(Transmitter::Message::ReTDischarge, 0x2C);
        CODE(Transmitter::Message::ReTBA, 0x2D);
        CODE(Transmitter::Message::ReTAB, 0x2E);
        CODE(Transmitter::Message::ReTSet, 0x2F);
        CODE(Switch::Message::ReSOff, 0x3C);
        CODE(Switch::Message::ReSReset, 0x3D);
        CODE(Switch::Message::ReSApply, 0x3E);
        CODE(Switch::Message::ReSCfg, 0x3F);
        CODE(Receiver::Message::ReROff, 0x49);
        CODE(Receiver::Message::RSample, 0x4A);
        CODE(Receiver::Message::ReRWrite, 0x4B);
        CODE(Receiver::Message::ReRRead, 0x4C);
        CODE(Receiver::Message::ReRSwap, 0x4D);
        CODE(Receiver::Message::ReRRate, 0x4E);
        CODE(Receiver::Message::ReRSet, 0x4F);
        CODE(TransmitterController::Message::TCOff, 0x5B);
        CODE(TransmitterController::Message::ReTCStop, 0x5C);
        CODE(TransmitterController::Message::ReTCBA, 0x5D);
        CODE(TransmitterController::Message::ReTCAB, 0x5E);
        CODE(TransmitterController::Message::ReTCSet, 0x5F);
        // Reasons are numbered anew for each kind of module, so a number means nothing without its
        // sender: 0 is Voltage, HighTemperature or LongPulse, and LongPulse itself is 1 for
        // Transmitter but 0 for TransmitterController.
        CODE(SupplyManager::Fail::Voltage, 0);
        CODE(SupplyManager::Fail::Current, 1);
        CODE(Transmitter::Fail::HighTemperature, 0);
        CODE(Transmitter::Fail::LongPulse, 1);
        CODE(Transmitter::Fail::ShortCircuit, 2);
        CODE(Transmitter::Fail::DischargerFailure, 3);
        CODE(TransmitterController::Fail::LongPulse, 0);
        CODE(Receiver::Property::BroadcastHardwareIdentifier, 255);
        CODE(Board::Property::HardwareIdentifier, 50);
        CODE(Property::CrashCommandIdentifier, 255);
#undef CODE
    }
    void canCodes()
    {
        QFETCH(int, code);
        QFETCH(int, wire);
        QCOMPARE(code, wire);
    }

    // The delimiters travel without a terminating zero.
    void delimiters()
    {
        // The text has 31 characters, so a size of 32 would mean that the terminating zero had
        // been taken in.
        QCOMPARE(ServerSide::Property::Delimiter.size(), 31);
        QCOMPARE(ServerSide::Property::Delimiter, QByteArray("ServerSide::Property::Delimiter"));
        QCOMPARE(ServerSide::Info::Delimiter.size(), 27);
        QCOMPARE(ServerSide::Info::Delimiter, QByteArray("ServerSide::Info::Delimiter"));
        QCOMPARE(Hardware::ServerSide::Property::Name, QStringLiteral("Jurnet"));
    }
};

QTEST_GUILESS_MAIN(AssistantTest)
#include "tst_assistant.moc"
