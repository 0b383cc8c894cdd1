/*
 * Feeds single CAN frames to Crash::crash() and checks both its verdict and the wording left in
 * lastError(). crash_data() lists frames together with a short circuit flag and a note. crash()
 * loads that flag and note into the ShortCircuit and NoteBook singletons before it asks a new
 * Crash about the frame, so a row does not depend on the one before it. A separate test sends
 * three frames to one Crash object to see how long its text lasts.
 */
#include "Crash.h"
#include "NoteBook.h"
#include "ShortCircuit.h"

#include <QCanBusFrame>
#include <QtTest>

// The fault check: which frames are fault messages and how each is worded.
class TestCrash : public QObject
{
    Q_OBJECT

private slots:
    void crash_data();
    void crash();
    void lastErrorKeptUntilNextFault();
};

// The values streamed into a row must follow these columns in order and type, since Qt Test stops
// on a mismatch.
void TestCrash::crash_data()
{
    QTest::addColumn<uint>("frameId");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("shortCircuit");
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("fault");
    QTest::addColumn<QString>("text");

    const QString note = QStringLiteral("A - B: 1:3 - 1:7");
    // An empty text marks a frame that is no fault: the fault column becomes false and the
    // expected text stays null. Otherwise the note is joined on after a line feed, so the row for
    // 1c01 expects its two lines followed by "A - B: 1:3 - 1:7".
    auto row = [&](const char* name, uint id, const QByteArray& payload, bool shortCircuit, const QString& text) {
        QTest::newRow(name) << id << payload << shortCircuit << note << !text.isEmpty()
                            << (text.isEmpty() ? QString() : text + QLatin1Char('\n') + note);
    };

    // The first payload byte is the message code and the second the reason: 1c00 is code 0x1c with
    // reason 0x00.
    row("SMOff voltage", 0, QByteArray::fromHex("1c00"), true,
        "Supply manager detected invalid external supply voltage\n"
        "Crash::crash, Hardware::SupplyManager::Fail::Voltage == reason");
    row("SMOff current", 0, QByteArray::fromHex("1c01"), true,
        "Supply manager detected high output current\n"
        "Crash::crash, Hardware::SupplyManager::Fail::Current == reason");
    // A reason without its own wording is still a fault. Its text gives identifier, code and
    // reason as two hex digits each.
    row("SMOff reason 5", 0, QByteArray::fromHex("1c05"), true,
        "Unknown error\nCrash::crash, hardwareIdentifier == 0x00, messageCode == 0x1c, reason == 0x05");
    // With a single byte there is no reason to read, so the text gives the payload size instead.
    row("SMOff one byte", 0, QByteArray::fromHex("1c"), true,
        "Unknown error\nCrash::crash, hardwareIdentifier == 0x00, messageCode == 0x1c, payloadSize == 1");
    row("TOff temperature", 1, QByteArray::fromHex("2a00"), true,
        "Transmitter detected high temperature\n"
        "Crash::crash, Hardware::Transmitter::Fail::HighTemperature == reason");
    row("TOff long pulse", 1, QByteArray::fromHex("2a01"), true,
        "Transmitter detected long pulse\nCrash::crash, Hardware::Transmitter::Fail::LongPulse == reason");
    // This row and the next send the same frame. Only the ShortCircuit flag decides between the
    // two wordings, while the second line of the text stays the same.
    row("TOff short circuit, flag set", 1, QByteArray::fromHex("2a02"), true,
        "Transmitter detected short circuit\nCrash::crash, Hardware::Transmitter::Fail::ShortCircuit == reason");
    row("TOff short circuit, flag clear", 1, QByteArray::fromHex("2a02"), false,
        "Too high output power\nCrash::crash, Hardware::Transmitter::Fail::ShortCircuit == reason");
    row("TOff discharger", 1, QByteArray::fromHex("2a03"), true,
        "Transmitter detected discharger failure\n"
        "Crash::crash, Hardware::Transmitter::Fail::DischargerFailure == reason");
    // Only the second byte counts as the reason: 2aff0102 gives 0xff, and the bytes 01 02 change
    // nothing.
    row("TOff reason ff with extra bytes", 1, QByteArray::fromHex("2aff0102"), true,
        "Unknown error\nCrash::crash, hardwareIdentifier == 0x01, messageCode == 0x2a, reason == 0xff");
    row("TOff one byte", 1, QByteArray::fromHex("2a"), true,
        "Unknown error\nCrash::crash, hardwareIdentifier == 0x01, messageCode == 0x2a, payloadSize == 1");
    row("TCOff long pulse", 2, QByteArray::fromHex("5b00"), true,
        "Transmitter controller detected long pulse\n"
        "Crash::crash, Hardware::TransmitterController::Fail::LongPulse == reason");
    row("TCOff reason 1", 2, QByteArray::fromHex("5b01"), true,
        "Unknown error\nCrash::crash, hardwareIdentifier == 0x02, messageCode == 0x5b, reason == 0x01");
    row("TCOff one byte", 2, QByteArray::fromHex("5b"), true,
        "Unknown error\nCrash::crash, hardwareIdentifier == 0x02, messageCode == 0x5b, payloadSize == 1");

    // Look-alikes: other hubs, other modules, other codes, no payload.
    row("SMOff from hub index 1", 100, QByteArray::fromHex("1c00"), true, QString());
    // Frame identifiers are hub index * 100 + module, so 200 is module 0 of hub index 2. The code
    // and reason match a real fault of hub index 0, and the identifier alone rules the frame out.
    row("SMOff from hub index 2", 200, QByteArray::fromHex("1c01"), true, QString());
    // A fault code counts only from its own module: 0x2a from 1 and 0x5b from 2. This row and the
    // next swap them.
    row("TOff from the controller", 2, QByteArray::fromHex("2a00"), true, QString());
    row("TCOff from the transmitter", 1, QByteArray::fromHex("5b00"), true, QString());
    row("SMOff from a switch block", 3, QByteArray::fromHex("1c00"), true, QString());
    row("TOff from all receivers", 255, QByteArray::fromHex("2a00"), true, QString());
    row("reply of the transmitter", 1, QByteArray::fromHex("2bff"), true, QString());
    // There is no code byte to look at here, so the check has to cope with a payload of size 0.
    row("empty payload", 1, QByteArray(), true, QString());

    // Written out by hand because the row helper always uses the fixed note. The line feed before
    // the note stays even when the note is empty. The 1u matches the uint column.
    QTest::newRow("empty note ends in a line feed")
        << 1u << QByteArray::fromHex("2a00") << true << QString() << true
        << QStringLiteral("Transmitter detected high temperature\n"
                          "Crash::crash, Hardware::Transmitter::Fail::HighTemperature == reason\n");
}

void TestCrash::crash()
{
    QFETCH(uint, frameId);
    QFETCH(QByteArray, payload);
    QFETCH(bool, shortCircuit);
    QFETCH(QString, note);
    QFETCH(bool, fault);
    QFETCH(QString, text);

    // Both singletons outlive a row, so every row sets both of them.
    ShortCircuit::instance()->setShortCircuit(shortCircuit);
    NoteBook::instance()->setNote(note);
    Crash crash;
    QCOMPARE(crash.crash(QCanBusFrame(frameId, payload)), fault);
    // The Crash object is new, so after a frame that is no fault its text must still be empty.
    QCOMPARE(crash.lastError(), fault ? text : QString());
}

// A harmless frame must leave the last fault's text alone, and the next fault must replace it. The
// middle frame has a fault code but comes from hub index 1, so crash() returns false for it.
void TestCrash::lastErrorKeptUntilNextFault()
{
    NoteBook::instance()->clear();
    Crash crash;
    QVERIFY(crash.crash(QCanBusFrame(0, QByteArray::fromHex("1c01"))));
    const QString first = crash.lastError();
    QVERIFY(!crash.crash(QCanBusFrame(100, QByteArray::fromHex("1c00"))));
    QCOMPARE(crash.lastError(), first);
    QVERIFY(crash.crash(QCanBusFrame(2, QByteArray::fromHex("5b00"))));
    // Only the start is compared, because source details and the note follow it.
    QVERIFY(crash.lastError().startsWith(QStringLiteral("Transmitter controller detected long pulse\n")));
}

// The test class is declared in this source file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestCrash)
#include "tst_crash.moc"
