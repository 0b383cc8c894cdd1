/*
 * Pins down the byte layout of the report classes against bodies written out in hex. body() takes
 * a filled report through three steps: it writes it, reads the expected bytes into a fresh report
 * of the same code and writes that again, then resets the first one and checks what is left.
 * damagedBody() feeds broken bodies to fresh reports and judges the result by writing it out, so
 * it relies on the writer that body() checks. Both get their empty reports from makeReport().
 */
#include <QtTest>

#include "CancelReport.h"
#include "CommandReport.h"
#include "EngineReport.h"
#include "EriReport.h"
#include "ErrorReport.h"
#include "FindReport.h"
#include "HiddenReport.h"
#include "HubsReport.h"
#include "InitializeReport.h"
#include "LabReport.h"
#include "ResistanceReport.h"
#include "SensorsReport.h"
#include "SettingsReport.h"
#include "SpReport.h"
#include "StandReport.h"

using ReportPointer = QSharedPointer<Report>;
// Lets a report pointer be stored in a test data column and fetched again by QFETCH.
Q_DECLARE_METATYPE(ReportPointer)

namespace {

// Maps the value of code() back to a new, empty report. The numbers must agree with the classes,
// because body() looks up the counterpart of a report this way. An unlisted code gives a null
// pointer.
ReportPointer makeReport(int code)
{
    switch (code) {
    case 0: return ReportPointer(new CancelReport);
    case 1: return ReportPointer(new CommandReport);
    case 2: return ReportPointer(new EngineReport);
    case 3: return ReportPointer(new EriReport);
    case 4: return ReportPointer(new ErrorReport);
    case 5: return ReportPointer(new FindReport);
    case 6: return ReportPointer(new HubsReport);
    case 7: return ReportPointer(new InitializeReport);
    case 8: return ReportPointer(new LabReport);
    case 9: return ReportPointer(new ResistanceReport);
    case 10: return ReportPointer(new SensorsReport);
    case 11: return ReportPointer(new SettingsReport);
    case 12: return ReportPointer(new SpReport);
    case 13: return ReportPointer(new HiddenReport);
    case 14: return ReportPointer(new StandReport);
    }
    return {};
}

// Returns the concrete type rather than ReportPointer, so that the rows can call the setters of
// the subclass before the pointer converts to the base type in row().
template <typename R>
QSharedPointer<R> make(quint32 identifier, const QStringList& records = {})
{
    QSharedPointer<R> report(new R);
    report->setIdentifier(identifier);
    report->setRecords(records);
    return report;
}

} // namespace

class ReportsTest : public QObject
{
    Q_OBJECT

private:
    // Stays outside the private slots, since Qt Test would otherwise take it for a test. fromHex()
    // skips the spaces, so they can separate the fields in the literals. The row shares ownership
    // of the report, and body() resets that same object, so each row needs a report of its own.
    static void row(const char* name, const ReportPointer& report, const char* bytes, const char* afterReset)
    {
        QTest::newRow(name) << report << QByteArray::fromHex(bytes) << QByteArray::fromHex(afterReset);
    }

private slots:
    // Bodies written by hand: float 0.1 as the double 3FB99999A0000000, maps
    // from the largest key down, a null text FFFFFFFF, an empty one 00000000.
    void body_data()
    {
        QTest::addColumn<ReportPointer>("report");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("afterReset");

        // Common start of the bodies: identifier, number of records, then each record as its
        // length in bytes and its UTF-16 text. "Ab" therefore has length 4, not 2. A reset drops
        // the records but keeps the identifier 7.
        row("cancel with records", make<CancelReport>(7, {"Ab", ""}),
            "00000007 00000002 00000004 00410062 00000000", "00000007 00000000");

        row("command never set", make<CommandReport>(1), "00000001 00000000 FFFFFFFF", "00000001 00000000 FFFFFFFF");
        // An empty result differs from one never set: it is written as 00000000, and only the
        // reset turns it into the null text FFFFFFFF.
        auto command = make<CommandReport>(1);
        command->setResult("");
        row("command empty result", command, "00000001 00000000 00000000", "00000001 00000000 FFFFFFFF");

        row("engine", make<EngineReport>(2, {"A"}), "00000002 00000001 00000002 0041", "00000002 00000000");

        auto eri = make<EriReport>(3);
        eri->setCycles(1);
        eri->setPulseSamples(1);
        eri->setPauseSamples(2);
        eri->setPulseSamplesBeginningsTimeStamps({10});
        eri->setPauseSamplesBeginningsTimeStamps({15});
        eri->setOutputCurrentPulseSamples({{0.1f}});
        eri->setOutputCurrentPauseSamples({{-2.0f, 3.0f}});
        // One cycle without samples, written as 00000001 00000000. It must stay distinct from a
        // list without cycles, which is the single 00000000 just before it in the expected bytes.
        eri->setOutputVoltagePauseSamples({{}});
        // Three levels deep: channel, cycles, samples. Channel 5 is written first as 05, one
        // cycle, one sample, 12.5, and channel 0 follows with 1.5.
        eri->setChannelsInputVoltagePulseSamples({{0, {{1.5f}}}, {5, {{12.5f}}}});
        row("eri", eri,
            "00000003 00000000 01 0001 0002 00000001 0000000A 00000001 0000000F"
            " 00000001 00000001 3FB99999A0000000"
            " 00000001 00000002 C000000000000000 4008000000000000"
            " 00000000"
            " 00000001 00000000"
            " 00000002 05 00000001 00000001 4029000000000000 00 00000001 00000001 3FF8000000000000"
            " 00000000",
            "00000003 00000000 00 0000 0000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000");

        auto error = make<ErrorReport>(4, {"A"});
        error->setErrorString("Ab\n");
        row("error with a line feed", error, "00000004 00000001 00000002 0041 00000006 0041 0062 000A",
            "00000004 00000000 FFFFFFFF");

        auto find = make<FindReport>(5);
        // The keys are texts here and also go from the largest down, so Beta precedes Alpha. Each
        // name is followed by one byte for the flag and two for the number, 0x0102 as 01 02.
        find->setDevicesNamesStatesFirmwares({{"Alpha", {false, 7}}, {"Beta", {true, 0x0102}}});
        row("find", find,
            "00000005 00000000 00000002 00000008 0042006500740061 01 0102 0000000A 0041006C007000680061 00 0007",
            "00000005 00000000 00000000");

        row("hubs", make<HubsReport>(6, {"A"}), "00000006 00000001 00000002 0041", "00000006 00000000");

        auto initialize = make<InitializeReport>(7);
        initialize->setResult("OK");
        row("initialize", initialize, "00000007 00000000 00000004 004F004B", "00000007 00000000 FFFFFFFF");

        // The reset clears the samples and makes the text null but leaves ok at 01, so a caller
        // that reuses the report has to set ok again.
        auto lab = make<LabReport>(8, {"A"});
        lab->setOk(true);
        lab->setSamples({0.1f, 1000.0f});
        lab->setText("");
        row("lab keeps ok", lab,
            "00000008 00000001 00000002 0041 01 00000002 3FB99999A0000000 408F400000000000 00000000",
            "00000008 00000000 01 00000000 FFFFFFFF");

        auto resistance = make<ResistanceReport>(9);
        resistance->setResistance(0.1f);
        row("resistance", resistance, "00000009 00000000 3FB99999A0000000", "00000009 00000000 0000000000000000");

        SensorsData hub0;
        hub0.setExternalSupplyVoltage(12000.0f);
        SensorsData hub1;
        hub1.setBatteryCharge(true);
        auto sensors = make<SensorsReport>(10);
        // Hub 1 comes before hub 0. Each hub number is followed by a count of 00000001 and then by
        // its data, where 12000 appears as 40C7700000000000.
        sensors->setHubsSensorsData({{0, hub0}, {1, hub1}});
        row("sensors", sensors,
            "0000000A 00000000 00000002"
            " 01 00000001 03 0000000000000000 0000000000000000 00 01"
            " 00 00000001 00 40C7700000000000 0000000000000000 00 00",
            "0000000A 00000000 00000000");

        row("settings", make<SettingsReport>(11, {"A"}), "0000000B 00000001 00000002 0041", "0000000B 00000000");

        auto sp = make<SpReport>(12);
        sp->setSamples(2);
        // Channel 0 has one value although the report says 2 samples: each channel writes its own
        // count, and the two are not matched against each other.
        sp->setChannelsInputVoltageSamples({{0, {1.5f}}, {5, {-2.0f, 3.0f}}});
        row("sp", sp,
            "0000000C 00000000 0002 00000002 05 00000002 C000000000000000 4008000000000000 00 00000001 3FF8000000000000",
            "0000000C 00000000 0000 00000000");

        auto hidden = make<HiddenReport>(13, {"A"});
        hidden->setResistance(47.5f);
        row("hidden", hidden, "0000000D 00000001 00000002 0041 4047C00000000000", "0000000D 00000000 0000000000000000");

        // Only the records and the text go on reset. The resistance stays at 47.5, unlike in the
        // hidden report above, where it returns to zero.
        auto stand = make<StandReport>(14, {"A"});
        stand->setOk(true);
        stand->setText("OK");
        stand->setResistance(47.5f);
        row("stand keeps ok and resistance", stand, "0000000E 00000001 00000002 0041 01 00000004 004F004B 4047C00000000000",
            "0000000E 00000000 01 FFFFFFFF 4047C00000000000");
    }
    void body()
    {
        QFETCH(ReportPointer, report);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, afterReset);
        QCOMPARE(report->toByteArray().toHex(), bytes.toHex());

        // Read back in the same field order.
        const ReportPointer back = makeReport(report->code());
        // Stops before the null pointer that makeReport() gives for an unlisted code would be
        // used.
        QVERIFY(back);
        back->fromByteArray(bytes);
        QCOMPARE(back->toByteArray().toHex(), bytes.toHex());

        // The reset comes last because it destroys the values that the first comparison needs.
        report->reset();
        QCOMPARE(report->toByteArray().toHex(), afterReset.toHex());
    }

    // Damaged and hostile bodies decode without an exception; the damaged
    // container and every later field come out empty or zero.
    void damagedBody_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("decoded");
        const auto add = [](const char* name, int code, const char* body, const char* decoded) {
            QTest::newRow(name) << code << QByteArray::fromHex(body) << QByteArray::fromHex(decoded);
        };
        // The count announces 0x40000000 records, over a thousand million, while four bytes
        // follow. The list must come out empty.
        add("records count", 2, "00000002 40000000 00000000", "00000002 00000000");
        add("record text length", 2, "00000002 00000001 7FFFFFFE 0041", "00000002 00000000");
        // The fields before the damage keep their values: ok stays 01 and only the text becomes
        // null.
        add("text length", 8, "00000008 00000000 01 00000000 7FFFFFFE 0041", "00000008 00000000 01 00000000 FFFFFFFF");
        // Three bytes cannot hold whole UTF-16 characters, so the text is null. The resistance
        // behind it reads as zero even though its eight bytes are present.
        add("odd text length", 14, "0000000E 00000000 01 00000003 004100 4047C00000000000",
            "0000000E 00000000 01 FFFFFFFF 0000000000000000");
        add("lab samples count", 8, "00000008 00000000 01 40000000 00000000", "00000008 00000000 01 00000000 FFFFFFFF");
        // The outer count of 1 is plausible and only the inner one is too large, yet the whole
        // list is dropped rather than left with one empty cycle.
        add("eri cycle samples count", 3,
            "00000003 00000000 01 0001 0002 00000000 00000000 00000001 40000000 3FF8000000000000",
            "00000003 00000000 01 0001 0002 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000");
        add("eri channel cycles count", 3,
            "00000003 00000000 01 0001 0002 00000000 00000000 00000000 00000000 00000000 00000000"
            " 00000001 05 40000000 00000000",
            "00000003 00000000 01 0001 0002 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000");
        add("sp channel samples count", 12, "0000000C 00000000 0002 00000001 05 40000000 3FF8000000000000",
            "0000000C 00000000 0002 00000000");
        add("sensors key count", 10, "0000000A 00000000 00000001 01 40000000 03 0000000000000000",
            "0000000A 00000000 00000000");
        add("find name length", 5, "00000005 00000000 00000001 7FFFFFFE 0041 01 0102", "00000005 00000000 00000000");
        // Only four of the eight bytes of the double are there. Channel 5 disappears altogether,
        // and the sample number 2 read earlier stays.
        add("sp cut in a sample", 12, "0000000C 00000000 0002 00000001 05 00000001 3FF80000",
            "0000000C 00000000 0002 00000000");
        // Bytes beyond the last field are ignored and do not spoil the value already read.
        add("resistance trailing bytes", 9, "00000009 00000000 3FB99999A0000000 FF", "00000009 00000000 3FB99999A0000000");
    }
    void damagedBody()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, decoded);
        // The report is new, so a field that could not be read shows its initial value, not a
        // leftover from another row.
        const ReportPointer report = makeReport(code);
        report->fromByteArray(body);
        QCOMPARE(report->toByteArray().toHex(), decoded.toHex());
    }
};

QTEST_GUILESS_MAIN(ReportsTest)
#include "tst_reports.moc"
