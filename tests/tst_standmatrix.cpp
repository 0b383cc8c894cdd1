/*
 * Runs tests 1, 2 and 3 of StandScenario (quick, full and multi in the data rows) on a simulated
 * instrument and checks both what is reported and what went over the bus. The usual path is to
 * build a fresh instrument, plant a fault if the case has one, run a single task to its end, then
 * compare the report or error text, the logged frames and the final relay state. The helpers at
 * the top reduce the frame log to sets, text or pairs that compare in one line. Conversion
 * factors, language and note are reached through static calls rather than the instrument, so a new
 * instrument does not reset them.
 */
#include <QtTest>

#include "BusLog.h"
#include "EriScenario.h"
#include "Factors.h"
#include "Hardware.h"
#include "LossyInstrument.h"
#include "NoteBook.h"
#include "SimulatedInstrument.h"
#include "StandReport.h"
#include "StandScenario.h"
#include "Translate.h"

#include <limits>
#include <memory>

using Identifiers = QList<int>;
// addColumn and QFETCH look up a column's type in Qt's meta-type system, which is how the list of
// receivers travels through a data row.
Q_DECLARE_METATYPE(Identifiers)

namespace {

namespace Code = BusLog::Code;
using BusLog::codeOf;
using BusLog::framesOf;

// The receivers switched on (or off) by RSet.
QSet<quint8> switched(const SimulatedInstrument& instrument, bool on)
{
    // A set drops repeats, so sending the same state twice to a receiver goes unnoticed. A
    // receiver switched both ways lands in both the on set and the off set, which makes the pair
    // of checks in passes() fail.
    QSet<quint8> result;
    for (const QCanBusFrame& frame : framesOf(instrument.written(), Code::RSet))
        if (quint8(frame.payload().at(2)) == quint8(on))
            result << quint8(frame.frameId());
    return result;
}

// Narrows to quint8 so that the result has the same type as that of switched() and the two can be
// compared or subtracted.
QSet<quint8> set(const Identifiers& identifiers)
{
    QSet<quint8> result;
    for (const int identifier : identifiers)
        result << quint8(identifier);
    return result;
}

// The block's switching as text: "row.relay" per SCfg, "off row" per SOff,
// "|" for each apply, which starts a measurement.
QString switching(const SimulatedInstrument& instrument)
{
    // Frames with other codes are skipped, so the text shows the order among switch commands only.
    // Two rows on relays 3 and 4 followed by one apply would read "0.3 0.4 1.3 1.4 |".
    QStringList items;
    for (const QCanBusFrame& frame : instrument.written()) {
        const QByteArray payload = frame.payload();
        if (codeOf(frame) == Code::SCfg)
            items << QStringLiteral("%1.%2").arg(quint8(payload.at(2))).arg(quint8(payload.at(3)));
        else if (codeOf(frame) == Code::SOff)
            items << QStringLiteral("off %1").arg(quint8(payload.at(2)));
        else if (codeOf(frame) == Code::SApply)
            items << QStringLiteral("|");
    }
    return items.join(QLatin1Char(' '));
}

// Every frame without its command identifier.
QList<QPair<quint32, QByteArray>> withoutIdentifiers(const QList<QCanBusFrame>& frames)
{
    // Byte 1 holds the command identifier, which may differ between two runs that otherwise send
    // the same. Zeroing it rather than removing it keeps length and position of the other bytes,
    // so any real difference still shows. The size check keeps the write inside payloads that have
    // no such byte.
    QList<QPair<quint32, QByteArray>> result;
    for (const QCanBusFrame& frame : frames) {
        QByteArray payload = frame.payload();
        if (payload.size() > 1)
            payload[1] = 0;
        result << qMakePair(frame.frameId(), payload);
    }
    return result;
}

// The caller owns the instrument and must keep it beyond the run, because the checks read its log
// and relays afterwards.
std::unique_ptr<SimulatedInstrument> stand()
{
    return EriScenario::fastInstrument(1, HalfSpaceModel());
}

} // namespace

// QtTest calls each private slot as a test, once per row of the slot of the same name ending in
// _data. A new row must fill the columns in the order they were added, with matching types.
class StandMatrixTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after every data row, also after one that failed and returned early. That
    // is why the resets are here and not at the end of the tests: failures() adds factors and
    // russianLabels() changes the language, and both would otherwise reach the next row.
    void cleanup()
    {
        Translate::translate(0);
        EriScenario::restoreDefaults();
    }

    void passes_data()
    {
        QTest::addColumn<int>("test");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("firstRelay");
        QTest::addColumn<int>("lastRelay");
        QTest::addColumn<int>("rows");
        QTest::addColumn<Identifiers>("measured");
        QTest::addColumn<int>("measurements");
        QTest::addColumn<QString>("note");

        // Row n samples on receiver 7 + 2 * n: row 1 on 9, row 2 on 11, row 7 on 21. Two rows
        // therefore need only receiver 9, and eight rows need all seven odd ones from 9 to 21.
        const Identifiers row1{9};
        const Identifiers all{9, 11, 13, 15, 17, 19, 21};
        // The measurement counts follow from the relays and rows. Quick takes two per neighbouring
        // pair: relays 3 to 5 give 2 pairs * 2 = 4. Full also repeats for each row: relays 20 to
        // 22 with 2 rows give 2 * 2 * 2 = 8, and one pair with 8 rows gives 16. Multi uses just
        // the outer two relays and takes one per row. The note left after the run names the first
        // pair, even when the range holds another.
        QTest::newRow("quick, rows 2") << 1 << 3 << 3 << 5 << 2 << row1 << 4 << "A - B: 3 - 4";
        QTest::newRow("quick, rows 8") << 1 << 3 << 3 << 4 << 8 << all << 2 << "A - B: 3 - 4";
        QTest::newRow("full, rows 2") << 2 << 4 << 20 << 22 << 2 << row1 << 8 << "A - B: 20 - 21";
        QTest::newRow("full, rows 8") << 2 << 5 << 40 << 41 << 8 << all << 16 << "A - B: 40 - 41";
        QTest::newRow("multi, rows 2") << 3 << 3 << 0 << 15 << 2 << row1 << 2 << "A - B: 0 - 15";
        QTest::newRow("multi, rows 8") << 3 << 6 << 50 << 65 << 8 << all << 8 << "A - B: 50 - 65";
    }

    void passes()
    {
        QFETCH(int, test);
        QFETCH(int, block);
        QFETCH(int, firstRelay);
        QFETCH(int, lastRelay);
        QFETCH(int, rows);
        QFETCH(Identifiers, measured);
        QFETCH(int, measurements);
        QFETCH(QString, note);

        const auto instrument = stand();
        const TaskRun run = StandScenario::run(
            *instrument, StandScenario::task(test, quint8(block), quint8(firstRelay), quint8(lastRelay), quint8(rows), 2));
        // A failed QVERIFY2 returns from the slot, so the report below is unpacked only when the
        // run delivered one; otherwise the run's error text is printed.
        QVERIFY2(run.reported, qPrintable(run.error));
        const StandReport report = run.report<StandReport>();
        QVERIFY(report.ok());
        QCOMPARE(report.text(), QStringLiteral("OK"));
        QCOMPARE(report.resistance(), 0.0f);
        QCOMPARE(NoteBook::instance()->note(), note);

        // Only the row receivers of rows 1 to rows - 1 sample; the rest are off.
        QCOMPARE(switched(*instrument, true), set(measured));
        // Together with the check above, this demands that each of receivers 7 to 21 was switched,
        // and only one way. With two rows, 9 is on and the other fourteen are off.
        QCOMPARE(switched(*instrument, false), set({7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}) - set(measured));
        // One TAB and one SApply per measurement. The count of applies also shows that releasing
        // the relays at the end, checked further down, does not go through another SApply.
        QCOMPARE(framesOf(instrument->written(), Code::TAB).size(), measurements);
        QCOMPARE(framesOf(instrument->written(), Code::SApply).size(), measurements);
        // Every command to a switch block went to the block under test.
        for (const QCanBusFrame& frame : instrument->written()) {
            const quint8 code = codeOf(frame);
            if (code >= Hardware::Switch::Command::SCfg && code <= Hardware::Switch::Command::SOff)
                QCOMPARE(frame.frameId(), quint32(block));
        }
        // The end state matters as well as the traffic: polarity 0 means that no pulse is left on,
        // in contrast to lostSamples(), where it stays 1.
        QCOMPARE(instrument->voltageIndex(), quint16(102));
        QCOMPARE(instrument->transmitterPolarity(), 0);
        for (int row = 0; row < rows; ++row)
            QVERIFY(!instrument->relay(0, row, firstRelay) && !instrument->relay(0, row, lastRelay));
        QVERIFY(instrument->protocolErrors().isEmpty());
    }

    // The order of the switching, which the block's rows see.
    void switchingOrder_data()
    {
        QTest::addColumn<int>("test");
        QTest::addColumn<int>("firstRelay");
        QTest::addColumn<int>("lastRelay");
        QTest::addColumn<QString>("expected");

        // Every row gets both relays, so all rows should see the full voltage. The second
        // measurement repeats the switching unchanged.
        QTest::newRow("quick") << 1 << 3 << 4 << "0.3 0.4 1.3 1.4 2.3 2.4 | 0.3 0.4 1.3 1.4 2.3 2.4 |";
        // One relay goes to all rows, the other only to row 0 and the row under test, so just that
        // row should read a voltage. With row 0 under test its command is sent twice, hence "0.4
        // 0.4". After the last row the two relays swap roles and the rows are gone through again.
        QTest::newRow("full") << 2 << 3 << 4
                              << "0.3 1.3 2.3 0.4 0.4 | 0.3 1.3 2.3 0.4 1.4 | 0.3 1.3 2.3 0.4 2.4 | "
                                 "0.4 1.4 2.4 0.3 0.3 | 0.4 1.4 2.4 0.3 1.3 | 0.4 1.4 2.4 0.3 2.3 |";
        // Each measurement connects all rows but one to both outer relays and turns that one off.
        // The rows are left out in the order 1, 2, 0, so row 0 comes last; the counts in
        // failures_data() depend on this.
        QTest::newRow("multi") << 3 << 0 << 15
                               << "0.0 0.15 1.0 1.15 off 1 2.0 2.15 | 0.0 0.15 1.0 1.15 2.0 2.15 off 2 | "
                                  "0.0 0.15 off 0 1.0 1.15 2.0 2.15 |";
    }

    void switchingOrder()
    {
        QFETCH(int, test);
        QFETCH(int, firstRelay);
        QFETCH(int, lastRelay);
        QFETCH(QString, expected);

        const auto instrument = stand();
        const TaskRun run = StandScenario::run(
            *instrument, StandScenario::task(test, 3, quint8(firstRelay), quint8(lastRelay), 3, 2));
        QVERIFY2(run.reported, qPrintable(run.error));
        QCOMPARE(switching(*instrument), expected);
    }

    // A reading on the wrong side ends the test with its report: the
    // switching's header, then every measured row.
    void failures_data()
    {
        QTest::addColumn<int>("test");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("am");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("measurements");

        // Receiver 11 belongs to row 2. Its reading is too low where the full voltage is expected,
        // so the first measurement ends the test.
        QTest::newRow("quick, row 2 weak") << 1 << 3 << false << "weak 11"
                                           << "FAIL\nDirection: forward\nRelays: 3 - 4"
                                              "\nRow: 1, Input voltage: 20000.000 mV [OK]"
                                              "\nRow: 2, Input voltage: 8388.607 mV [FAIL]"
                                           << 1;
        // Rows 0 and 1 are tested first, and then row 2 should read zero, which a small factor
        // does not change. The weak receiver shows only when row 2 itself is under test, in the
        // third measurement.
        QTest::newRow("full, row 2 weak") << 2 << 3 << false << "weak 11"
                                          << "FAIL\nDirection: forward\nRelays: 3 - 4\nRow: 2"
                                             "\nRow: 1, Input voltage: 0.000 mV [OK]"
                                             "\nRow: 2, Input voltage: 8388.607 mV [FAIL]"
                                          << 3;
        // Relay 4 welded to row 2: row 2 sees the current with row 0 under test.
        QTest::newRow("full, stuck relay") << 2 << 3 << false << "stuck 2 4"
                                           << "FAIL\nDirection: forward\nRelays: 3 - 4\nRow: 0"
                                              "\nRow: 1, Input voltage: 0.000 mV [OK]"
                                              "\nRow: 2, Input voltage: 20000.000 mV [FAIL]"
                                           << 1;
        // Row 1 is left out first and passes; row 2 is left out second, still reads 20000 mV and
        // fails. That makes two measurements. Rows 1 and 3 are connected at that moment, so the
        // same voltage is right for them.
        QTest::newRow("multi M, row 2 stays on") << 3 << 4 << true << "ignore 2"
                                                 << "FAIL\nRow: 2\nStep: M"
                                                    "\nRow: 1, Input voltage: 20000.000 mV [OK]"
                                                    "\nRow: 2, Input voltage: 20000.000 mV [FAIL]"
                                                    "\nRow: 3, Input voltage: 20000.000 mV [OK]"
                                                 << 2;
        QTest::newRow("multi N, row 2 stays on") << 3 << 4 << false << "ignore 2"
                                                 << "FAIL\nRow: 2\nStep: N"
                                                    "\nRow: 1, Input voltage: 20000.000 mV [OK]"
                                                    "\nRow: 2, Input voltage: 20000.000 mV [FAIL]"
                                                    "\nRow: 3, Input voltage: 20000.000 mV [OK]"
                                                 << 2;
        // Row 0 is left out last, after rows 1 and 2, hence three measurements. With row 0 off no
        // other row should see a voltage, so both rows fail and the header names no row.
        QTest::newRow("multi A, row 0 stays on") << 3 << 3 << true << "ignore 0"
                                                 << "FAIL\nStep: A"
                                                    "\nRow: 1, Input voltage: 20000.000 mV [FAIL]"
                                                    "\nRow: 2, Input voltage: 20000.000 mV [FAIL]"
                                                 << 3;
        QTest::newRow("multi B, row 0 stays on") << 3 << 3 << false << "ignore 0"
                                                 << "FAIL\nStep: B"
                                                    "\nRow: 1, Input voltage: 20000.000 mV [FAIL]"
                                                    "\nRow: 2, Input voltage: 20000.000 mV [FAIL]"
                                                 << 3;
        // A reading that is not a number is on neither side: it fails.
        QTest::newRow("quick, row 2 unreadable") << 1 << 3 << false << "nan 11"
                                                 << "FAIL\nDirection: forward\nRelays: 3 - 4"
                                                    "\nRow: 1, Input voltage: 20000.000 mV [OK]"
                                                    "\nRow: 2, Input voltage: nan mV [FAIL]"
                                                 << 1;
        // Unlike the weak receiver, this one fails at once: NaN times a zero reading is still NaN,
        // so row 2 already fails while row 0 is under test, in measurement 1 instead of 3.
        QTest::newRow("full, row 2 unreadable") << 2 << 3 << false << "nan 11"
                                                << "FAIL\nDirection: forward\nRelays: 3 - 4\nRow: 0"
                                                   "\nRow: 1, Input voltage: 0.000 mV [OK]"
                                                   "\nRow: 2, Input voltage: nan mV [FAIL]"
                                                << 1;
        // Row 1 is left out and correctly reads zero, row 3 is connected and correctly reads 20000
        // mV. Only the NaN of row 2 stops the test.
        QTest::newRow("multi M, row 2 unreadable") << 3 << 4 << true << "nan 11"
                                                   << "FAIL\nRow: 1\nStep: M"
                                                      "\nRow: 1, Input voltage: 0.000 mV [OK]"
                                                      "\nRow: 2, Input voltage: nan mV [FAIL]"
                                                      "\nRow: 3, Input voltage: 20000.000 mV [OK]"
                                                   << 1;
    }

    void failures()
    {
        QFETCH(int, test);
        QFETCH(int, rows);
        QFETCH(bool, am);
        QFETCH(QString, fault);
        QFETCH(QString, text);
        QFETCH(int, measurements);

        const auto instrument = stand();
        // The first word picks the fault and the rest are its numbers: a receiver for "weak" and
        // "nan", a row and a relay for "stuck", a row for "ignore". "stuck 2 4" thus holds relay 4
        // of row 2 closed.
        const QStringList words = fault.split(QLatin1Char(' '));
        if (words.at(0) == QLatin1String("weak")) {
            // The receiver's full scale converts to 8388.607 mV.
            Factors::instance()->addHardwareIdentifierFactor(quint8(words.at(1).toUInt()), 0.001f);
        } else if (words.at(0) == QLatin1String("nan")) {
            Factors::instance()->addHardwareIdentifierFactor(quint8(words.at(1).toUInt()),
                                                             std::numeric_limits<float>::quiet_NaN());
        } else if (words.at(0) == QLatin1String("stuck")) {
            instrument->setStuckRelay(0, words.at(1).toInt(), words.at(2).toInt(), true);
        } else {
            // Any other word ends up here, so a new kind of fault needs its own branch above. The
            // 3 must stay equal to the block given to the task below, or the fault would sit on a
            // block that is not being tested.
            instrument->setRowOffIgnored(0, 3, words.at(1).toInt());
        }
        // The multi test runs over a span of 16 relays and switches its two ends; the other tests
        // take the single pair 3 and 4, which keeps the expected texts short.
        const quint8 last = test == 3 ? 15 : 4;
        const quint8 first = test == 3 ? 0 : 3;
        const TaskRun run = StandScenario::run(*instrument, StandScenario::task(test, 3, first, last, quint8(rows), 2, 1, am));
        QVERIFY2(run.reported, qPrintable(run.error));
        const StandReport report = run.report<StandReport>();
        QVERIFY(!report.ok());
        QCOMPARE(report.text(), text);
        QCOMPARE(framesOf(instrument->written(), Code::TAB).size(), measurements);
        // The failed measurement still released the block.
        QVERIFY(!instrument->relay(0, 0, first));
    }

    // am names the steps only: the same frames go out either way.
    void multiTestSendsTheSameForBothSides()
    {
        // Holds one frame list per value of am. Comparing lists covers the order and number of
        // frames as well as their content.
        QList<QList<QPair<quint32, QByteArray>>> frames;
        for (const bool am : {true, false}) {
            const auto instrument = stand();
            const TaskRun run = StandScenario::run(*instrument, StandScenario::task(3, 3, 0, 15, 4, 2, 1, am));
            QVERIFY2(run.reported, qPrintable(run.error));
            // Both runs must pass, since a test that stopped early would send fewer frames and the
            // comparison would say little.
            QCOMPARE(run.report<StandReport>().text(), QStringLiteral("OK"));
            frames << withoutIdentifiers(instrument->written());
        }
        QCOMPARE(frames.at(0), frames.at(1));
    }

    // Test 1 asks the block under test itself first; the others meet a
    // silent block at its reset.
    void silentBlock_data()
    {
        QTest::addColumn<int>("test");
        QTest::addColumn<QString>("error");

        QTest::newRow("quick") << 1
                               << "Device does not respond\nUsualThread::hardResponse, hub == 0, "
                                  "hardwareIdentifier == 0x03, ";
        QTest::newRow("full") << 2 << "Can not receive frame\n";
    }

    void silentBlock()
    {
        QFETCH(int, test);
        QFETCH(QString, error);

        const auto instrument = stand();
        // The fault is set on block 3, the block handed to the task, and that is the 0x03 in the
        // expected error.
        instrument->setReplyFault(0, 3, SimulatedInstrument::ReplyFault::Silent);
        const TaskRun run = StandScenario::run(*instrument, StandScenario::task(test, 3, 3, 4, 2, 2));
        // An error still has to end the run with exactly one final signal, and without a report.
        QCOMPARE(run.finalSignals, 1);
        QVERIFY(!run.reported);
        // Only the start of the text is compared, so details that follow it may change freely.
        QVERIFY2(run.error.startsWith(error), qPrintable(run.error));
        // No TSet may go out: the silent block has to be noticed before the transmitter is set up.
        QCOMPARE(framesOf(instrument->written(), Code::TSet).size(), 0);
        // Test 1 sends one ping more than the others, its question to the block under test, which
        // is why it fails with a different error.
        QCOMPARE(framesOf(instrument->written(), Code::Ping).size(), test == 1 ? 17 : 16);
    }

    // The samples never come while the transmitter drives: the test ends
    // with the error there, the pulse on and the relays held, for the
    // recovery to stop and discharge the transmitter before any relay moves.
    void lostSamples_data()
    {
        QTest::addColumn<int>("test");
        QTest::newRow("quick") << 1;
        QTest::newRow("full") << 2;
        QTest::newRow("multi") << 3;
    }

    void lostSamples()
    {
        QFETCH(int, test);

        // Built here instead of through stand(), because loseCommand() is called on the
        // LossyInstrument itself.
        LossyInstrument instrument(1, HalfSpaceModel());
        EriScenario::prepareFast(instrument);
        // Losing the broadcast start means that no receiver begins to sample, while the commands
        // before it, the switching and the pulse, still arrive.
        instrument.loseCommand(0, Hardware::Receiver::Property::BroadcastHardwareIdentifier,
                               Hardware::Receiver::Command::RStart);
        const quint8 first = test == 3 ? 0 : 3;
        const quint8 last = test == 3 ? 15 : 4;
        const TaskRun run = StandScenario::run(instrument, StandScenario::task(test, 3, first, last, 3, 2));
        QCOMPARE(run.finalSignals, 1);
        QVERIFY(!run.reported);
        QVERIFY2(run.error.startsWith(QStringLiteral("Can not receive frame\nUsualThread::rxGet, ")),
                 qPrintable(run.error));
        // One apply and one pulse place the failure in the first measurement, with no retry and no
        // further switching.
        QCOMPARE(framesOf(instrument.written(), Code::SApply).size(), 1);
        QCOMPARE(framesOf(instrument.written(), Code::TAB).size(), 1);
        // Nothing after the pulse (the lost start is not logged).
        QCOMPARE(codeOf(instrument.written().last()), Code::TAB);
        // The pulse is still on and row 0 still holds its first relay: the run leaves both as they
        // were when the error struck.
        QCOMPARE(instrument.transmitterPolarity(), 1);
        QVERIFY(instrument.relay(0, 0, first));
    }

    void russianLabels_data()
    {
        QTest::addColumn<int>("test");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("am");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");

        // The labels, the direction and the failure word are translated; the
        // pass word and the step names are not.
        const QString row1 = QStringLiteral("\nЛиния: 1, Входное напряжение: 20000.000 мВ [ОТКАЗ]");
        QTest::newRow("passed") << 3 << 3 << true << QString() << QStringLiteral("OK");
        QTest::newRow("quick, forward") << 1 << 3 << false << "weak 11"
                                        << QStringLiteral("ОТКАЗ\nНаправление: прямое\nРеле: 3 - 4"
                                                          "\nЛиния: 1, Входное напряжение: 20000.000 мВ [OK]"
                                                          "\nЛиния: 2, Входное напряжение: 8388.607 мВ [ОТКАЗ]");
        // With two rows, row 1 is left out first and row 0 second. A row 1 that stays on therefore
        // fails in step M, a row 0 that stays on in step A, and in both cases row 1 is the only
        // row listed.
        QTest::newRow("multi M") << 3 << 2 << true << "ignore 1" << QStringLiteral("ОТКАЗ\nЛиния: 1\nШаг: M") + row1;
        QTest::newRow("multi N") << 3 << 3 << false << "ignore 1"
                                 << QStringLiteral("ОТКАЗ\nЛиния: 1\nШаг: N") + row1
                + QStringLiteral("\nЛиния: 2, Входное напряжение: 20000.000 мВ [OK]");
        QTest::newRow("multi A") << 3 << 2 << true << "ignore 0" << QStringLiteral("ОТКАЗ\nШаг: A") + row1;
        QTest::newRow("multi B") << 3 << 2 << false << "ignore 0" << QStringLiteral("ОТКАЗ\nШаг: B") + row1;
    }

    void russianLabels()
    {
        QFETCH(int, test);
        QFETCH(int, rows);
        QFETCH(bool, am);
        QFETCH(QString, fault);
        QFETCH(QString, text);

        // The language is set before the run, so that it already applies when the report is made
        // and when its text is read. cleanup() switches it back.
        Translate::translate(1);
        const auto instrument = stand();
        const QStringList words = fault.split(QLatin1Char(' '));
        // There is no catch-all branch as in failures(): the row that names no fault leaves the
        // stand healthy and must pass.
        if (words.at(0) == QLatin1String("weak"))
            Factors::instance()->addHardwareIdentifierFactor(quint8(words.at(1).toUInt()), 0.001f);
        else if (words.at(0) == QLatin1String("ignore"))
            instrument->setRowOffIgnored(0, 3, words.at(1).toInt());
        const quint8 first = test == 3 ? 0 : 3;
        const quint8 last = test == 3 ? 15 : 4;
        const TaskRun run =
            StandScenario::run(*instrument, StandScenario::task(test, 3, first, last, quint8(rows), 2, 1, am));
        QVERIFY2(run.reported, qPrintable(run.error));
        QCOMPARE(run.report<StandReport>().text(), text);
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file
// has to be included because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(StandMatrixTest)
#include "tst_standmatrix.moc"
