#include <QtTest>

#include "BusLog.h"
#include "EriScenario.h"
#include "Factors.h"
#include "Hardware.h"
#include "Hubs.h"
#include "LabBench.h"
#include "LabReport.h"
#include "LossyInstrument.h"
#include "NoteBook.h"
#include "SimulatedInstrument.h"
#include "Translate.h"

#include <limits>

using LabScenario::Fields;
using Switchings = QList<QStringList>;
// (row, relay, closed) of the stuck relays; (switch block, row) of the
// ignored row-offs.
using StuckRelays = QList<std::tuple<int, int, bool>>;
using IgnoredOffs = QList<QPair<int, int>>;
Q_DECLARE_METATYPE(StuckRelays)
Q_DECLARE_METATYPE(IgnoredOffs)

namespace {

namespace Sw = Hardware::Switch;

constexpr int Rows = 8;
const QString Full = QStringLiteral("20000.000");
const QString Nothing = QStringLiteral("0.000");

Fields matrixTest(qint32 test, quint8 firstRelay, quint8 lastRelay, quint16 cycles)
{
    Fields fields;
    fields.test = test;
    fields.firstRelay = firstRelay;
    fields.lastRelay = lastRelay;
    fields.cycles = cycles;
    return fields;
}

// The frame identifier of the switch block that owns the relay.
int block(int hub, int relay)
{
    for (int b = 0; b < 4; ++b) {
        if (relay >= Sw::Property::FirstRelays[b] && relay <= Sw::Property::LastRelays[b])
            return hub * Hardware::Hubs::FrameIdStep + Sw::Property::HardwareIdentifiers[b];
    }
    return -1;
}

QString configure(int hub, int row, int relay)
{
    return QStringLiteral("%1 %2 %3").arg(block(hub, relay)).arg(row).arg(relay);
}

// The relay on every row.
QStringList everyRow(int hub, int relay)
{
    QStringList commands;
    for (int row = 0; row < Rows; ++row)
        commands << configure(hub, row, relay);
    return commands;
}

// Both relays on every row, and the row-off of one row by one block right
// after that row's two commands.
QStringList pairOnEveryRow(int hub, int first, int second, int offRow = -1, int offBlock = 0)
{
    QStringList commands;
    for (int row = 0; row < Rows; ++row) {
        commands << configure(hub, row, first) << configure(hub, row, second);
        if (row == offRow)
            commands << QStringLiteral("%1 off %2").arg(hub * Hardware::Hubs::FrameIdStep + offBlock).arg(row);
    }
    return commands;
}

// The receiver lines of rows 1 to 7 with their readings and failures.
QString lines(const QMap<int, QString>& readings, const QSet<int>& failed, const QString& otherReading)
{
    QString text;
    for (int row = 1; row < Rows; ++row)
        text += QStringLiteral("\nRow: %1, Input voltage: %2 mV [%3]")
                    .arg(row)
                    .arg(readings.value(row, otherReading))
                    .arg(failed.contains(row) ? QStringLiteral("FAIL") : QStringLiteral("OK"));
    return text;
}

void inject(SimulatedInstrument& instrument, const StuckRelays& stuck, const IgnoredOffs& ignored, int hub = 0)
{
    for (const auto& relay : stuck)
        instrument.setStuckRelay(quint8(hub), std::get<0>(relay), std::get<1>(relay), std::get<2>(relay));
    for (const QPair<int, int>& off : ignored)
        instrument.setRowOffIgnored(quint8(hub), quint8(off.first), off.second);
}

// A relay whose contact on one row fails open once `healthy` positive
// shots have passed, so a later switching of the test meets it.
class WearingRelay : public SimulatedInstrument
{
public:
    WearingRelay(int row, int relay, int healthy)
        : SimulatedInstrument(1, HalfSpaceModel()), m_row(row), m_relay(relay), m_healthy(healthy)
    {
    }

    bool writeFrame(const QCanBusFrame& frame) override
    {
        if (m_row >= 0 && frame.frameId() == Hardware::Transmitter::Property::HardwareIdentifier
            && BusLog::codeOf(frame) == Hardware::Transmitter::Command::TAB && m_shots++ == m_healthy)
            setStuckRelay(0, m_row, m_relay, false);
        return SimulatedInstrument::writeFrame(frame);
    }

private:
    const int m_row;
    const int m_relay;
    const int m_healthy;
    // Written from the device's thread only.
    int m_shots = 0;
};

} // namespace

class LabMatrixTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { EriScenario::restoreDefaults(); }
    void cleanup()
    {
        EriScenario::restoreDefaults();
        Translate::translate(0);
    }

    void quickSwitch_data()
    {
        QTest::addColumn<StuckRelays>("stuck");
        QTest::addColumn<int>("cycles");
        QTest::addColumn<int>("measurements");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("note");

        QTest::newRow("healthy, three cycles")
            << StuckRelays() << 3 << 12 << QStringLiteral("OK") << QStringLiteral("A - B: 3 - 4");
        QTest::newRow("relay 4 open on row 2")
            << StuckRelays{{2, 4, false}} << 2 << 1
            << QStringLiteral("FAIL\nCycle: 1\nDirection: forward\nRelays: 3 - 4") + lines({{2, Nothing}}, {2}, Full)
            << QStringLiteral("A - B: 3 - 4");
        QTest::newRow("relay 5 open on row 7")
            << StuckRelays{{7, 5, false}} << 1 << 2
            << QStringLiteral("FAIL\nCycle: 1\nDirection: forward\nRelays: 4 - 5") + lines({{7, Nothing}}, {7}, Full)
            << QStringLiteral("A - B: 4 - 5");
    }

    // Every pair on all eight rows, upwards and then downwards; every row
    // must carry the test voltage.
    void quickSwitch()
    {
        QFETCH(StuckRelays, stuck);
        QFETCH(int, cycles);
        QFETCH(int, measurements);
        QFETCH(QString, text);
        QFETCH(QString, note);

        SimulatedInstrument instrument(1, HalfSpaceModel());
        EriScenario::prepareFast(instrument);
        inject(instrument, stuck, {});
        const TaskRun run =
            LabBench::run(instrument, matrixTest(LabTask::SystemQuickSwitchTest, 3, 5, quint16(cycles)));
        QVERIFY2(run.reported, qPrintable(run.error));
        const LabReport report = run.report<LabReport>();
        QCOMPARE(report.text(), text);
        QCOMPARE(report.ok(), text == QLatin1String("OK"));

        Switchings expected;
        for (int cycle = 0; cycle < cycles; ++cycle)
            expected << pairOnEveryRow(0, 3, 4) << pairOnEveryRow(0, 4, 5) << pairOnEveryRow(0, 4, 5)
                     << pairOnEveryRow(0, 3, 4);
        QCOMPARE(LabBench::switchings(instrument.written()), expected.mid(0, measurements));
        // Each measurement ends with the relays of all four blocks released.
        QCOMPARE(BusLog::framesOf(instrument.written(), Sw::Command::SReset).size(), 4 * (measurements + 1));
        QCOMPARE(NoteBook::instance()->note(), note);
    }

    void fullSwitch_data()
    {
        QTest::addColumn<StuckRelays>("stuck");
        QTest::addColumn<QString>("text");

        QTest::newRow("healthy") << StuckRelays() << QStringLiteral("OK");
        // With relay 11 open on row 3 that row reads nothing when it should
        // carry the voltage; the header and the line both say row 3.
        QTest::newRow("relay 11 open on row 3")
            << StuckRelays{{3, 11, false}}
            << QStringLiteral("FAIL\nCycle: 1\nDirection: forward\nRelays: 10 - 11\nRow: 3")
                + lines({{3, Nothing}}, {3}, Nothing);
        // A welded relay puts the voltage on row 5 while row 0 is under
        // test, where every row must stay below.
        QTest::newRow("relay 11 welded on row 5")
            << StuckRelays{{5, 11, true}}
            << QStringLiteral("FAIL\nCycle: 1\nDirection: forward\nRelays: 10 - 11\nRow: 0")
                + lines({{5, Full}}, {5}, Nothing);
    }

    // One relay on every row, the other on row 0 and the row under test.
    void fullSwitch()
    {
        QFETCH(StuckRelays, stuck);
        QFETCH(QString, text);

        SimulatedInstrument instrument(1, HalfSpaceModel());
        EriScenario::prepareFast(instrument);
        inject(instrument, stuck, {});
        const TaskRun run = LabBench::run(instrument, matrixTest(LabTask::SystemFullSwitchTest, 10, 11, 1));
        QVERIFY2(run.reported, qPrintable(run.error));
        const LabReport report = run.report<LabReport>();
        QCOMPARE(report.text(), text);
        QCOMPARE(report.ok(), text == QLatin1String("OK"));
        if (!report.ok())
            return;

        // Row 0 under test gets the added relay twice.
        Switchings expected;
        for (int tested = 0; tested < Rows; ++tested)
            expected << everyRow(0, 10) + QStringList{configure(0, 0, 11), configure(0, tested, 11)};
        for (int tested = 0; tested < Rows; ++tested)
            expected << everyRow(0, 11) + QStringList{configure(0, 0, 10), configure(0, tested, 10)};
        QCOMPARE(LabBench::switchings(instrument.written()), expected);
        QCOMPARE(NoteBook::instance()->note(), QStringLiteral("A - B: 10 - 11"));
    }

    void multiHubSwitch_data()
    {
        QTest::addColumn<IgnoredOffs>("ignored");
        QTest::addColumn<int>("measurements");
        QTest::addColumn<QString>("text");

        QTest::newRow("healthy") << IgnoredOffs() << 16 << QStringLiteral("OK");
        QTest::newRow("block 1 keeps row 1 on")
            << IgnoredOffs{{3, 1}} << 1 << QStringLiteral("FAIL\nCycle: 1\nRow: 1\nStep: M") + lines({}, {1}, Full);
        QTest::newRow("block 4 keeps row 7 on")
            << IgnoredOffs{{6, 7}} << 14 << QStringLiteral("FAIL\nCycle: 1\nRow: 7\nStep: N") + lines({}, {7}, Full);
        // With row 0 still on, the current flows and every row reads it.
        QTest::newRow("block 1 keeps row 0 on")
            << IgnoredOffs{{3, 0}} << 15
            << QStringLiteral("FAIL\nCycle: 1\nStep: A") + lines({}, {1, 2, 3, 4, 5, 6, 7}, Full);
        QTest::newRow("block 4 keeps row 0 on")
            << IgnoredOffs{{6, 0}} << 16
            << QStringLiteral("FAIL\nCycle: 1\nStep: B") + lines({}, {1, 2, 3, 4, 5, 6, 7}, Full);
    }

    // Relays 0 and 65 on every row, one row switched off on its M and on
    // its N side in turn, then row 0 on its A and on its B side.
    void multiHubSwitch()
    {
        QFETCH(IgnoredOffs, ignored);
        QFETCH(int, measurements);
        QFETCH(QString, text);

        SimulatedInstrument instrument(1, HalfSpaceModel());
        EriScenario::prepareFast(instrument);
        inject(instrument, {}, ignored);
        const TaskRun run = LabBench::run(instrument, matrixTest(LabTask::SystemMultiHubSwitchTest, 0, 0, 1));
        QVERIFY2(run.reported, qPrintable(run.error));
        const LabReport report = run.report<LabReport>();
        QCOMPARE(report.text(), text);
        QCOMPARE(report.ok(), text == QLatin1String("OK"));

        Switchings expected;
        for (int row = 1; row < Rows; ++row)
            expected << pairOnEveryRow(0, 0, 65, row, 3) << pairOnEveryRow(0, 0, 65, row, 6);
        expected << pairOnEveryRow(0, 0, 65, 0, 3) << pairOnEveryRow(0, 0, 65, 0, 6);
        QCOMPARE(LabBench::switchings(instrument.written()), expected.mid(0, measurements));
        QCOMPARE(NoteBook::instance()->note(), QStringLiteral("A - B: 0 - 65"));
    }

    // With two hubs in use the switching goes to the task's hub and the
    // note names the hub; the transmitter and receivers stay on hub 0.
    void multiHubSwitchOnHub1()
    {
        SimulatedInstrument instrument(2, HalfSpaceModel());
        EriScenario::prepareFast(instrument);
        Fields fields = matrixTest(LabTask::SystemMultiHubSwitchTest, 0, 0, 1);
        fields.hub = 1;
        fields.plus = true;
        const TaskRun run = LabBench::run(instrument, fields);
        QVERIFY2(run.reported, qPrintable(run.error));
        QCOMPARE(run.report<LabReport>().text(), QStringLiteral("OK"));
        QCOMPARE(NoteBook::instance()->note(), QStringLiteral("A - B: 2:0 - 2:65"));
        QCOMPARE(Hubs::instance()->hubs(), quint8(1));

        const QList<QCanBusFrame> written = instrument.written();
        QCOMPARE(LabBench::switchings(written).first(), pairOnEveryRow(1, 0, 65, 1, 3));
        QCOMPARE(LabBench::switchings(written).last(), pairOnEveryRow(1, 0, 65, 0, 6));
        QCOMPARE(BusLog::framesOf(written, Sw::Command::SApply, 103).size(), 16);
        QVERIFY(BusLog::framesOf(written, Sw::Command::SApply, 3).isEmpty());
        // Both hubs are reset before the first switching.
        QCOMPARE(BusLog::framesOf(written, Sw::Command::SReset, 3).size(), 1);
    }

    void translated_data()
    {
        QTest::addColumn<Fields>("task");
        QTest::addColumn<int>("row");     // of the relay that fails open, -1: none
        QTest::addColumn<int>("relay");
        QTest::addColumn<int>("healthy"); // shots before it does
        QTest::addColumn<QString>("start");

        const QString off = QStringLiteral("\nЛиния: 1, Входное напряжение: 0.000 мВ [OK]");
        const QString full = QStringLiteral("\nЛиния: 1, Входное напряжение: 20000.000 мВ [OK]");
        // Block 1 keeps row 2 on.
        QTest::newRow("multi-hub switch") << matrixTest(LabTask::SystemMultiHubSwitchTest, 0, 0, 1) << -1 << 0 << 0
                                          << QStringLiteral("ОТКАЗ\nЦикл: 1\nЛиния: 2\nШаг: M") + full
                + QStringLiteral("\nЛиния: 2, Входное напряжение: 20000.000 мВ [ОТКАЗ]");
        const Fields quick = matrixTest(LabTask::SystemQuickSwitchTest, 3, 4, 1);
        QTest::newRow("quick switch, forward")
            << quick << 2 << 4 << 0 << QStringLiteral("ОТКАЗ\nЦикл: 1\nНаправление: прямое\nРеле: 3 - 4") + full;
        QTest::newRow("quick switch, backward")
            << quick << 2 << 4 << 1 << QStringLiteral("ОТКАЗ\nЦикл: 1\nНаправление: обратное\nРеле: 3 - 4") + full;
        // Forward relay 10 is on every row, backward relay 11: the eight
        // forward shots pass before relay 10 fails on row 3.
        const Fields fullSwitch = matrixTest(LabTask::SystemFullSwitchTest, 10, 11, 1);
        QTest::newRow("full switch, forward")
            << fullSwitch << 3 << 11 << 0
            << QStringLiteral("ОТКАЗ\nЦикл: 1\nНаправление: прямое\nРеле: 10 - 11\nЛиния: 3") + off;
        QTest::newRow("full switch, backward")
            << fullSwitch << 3 << 10 << 8
            << QStringLiteral("ОТКАЗ\nЦикл: 1\nНаправление: обратное\nРеле: 10 - 11\nЛиния: 3") + off;
    }

    // Labels, directions and the failure word follow the language; the
    // verdict word OK and the step names do not.
    void translated()
    {
        QFETCH(Fields, task);
        QFETCH(int, row);
        QFETCH(int, relay);
        QFETCH(int, healthy);
        QFETCH(QString, start);

        Translate::translate(1);
        WearingRelay instrument(row, relay, healthy);
        EriScenario::prepareFast(instrument);
        if (row < 0)
            instrument.setRowOffIgnored(0, 3, 2);
        const TaskRun run = LabBench::run(instrument, task);
        QVERIFY2(run.reported, qPrintable(run.error));
        const QString text = run.report<LabReport>().text();
        QVERIFY2(text.startsWith(start), qPrintable(text));
    }

    // Row 3's receiver gives a reading that is not a number: the first
    // measurement fails on it, whichever side row 3 should be on.
    void unreadableRow_data()
    {
        QTest::addColumn<int>("test");
        QTest::addColumn<QString>("header");

        QTest::newRow("full switch") << int(LabTask::SystemFullSwitchTest)
                                     << "FAIL\nCycle: 1\nDirection: forward\nRelays: 3 - 4\nRow: 0";
        QTest::newRow("multi-hub switch") << int(LabTask::SystemMultiHubSwitchTest) << "FAIL\nCycle: 1\nRow: 1\nStep: M";
        QTest::newRow("quick switch") << int(LabTask::SystemQuickSwitchTest)
                                      << "FAIL\nCycle: 1\nDirection: forward\nRelays: 3 - 4";
    }

    void unreadableRow()
    {
        QFETCH(int, test);
        QFETCH(QString, header);

        SimulatedInstrument instrument(1, HalfSpaceModel());
        EriScenario::prepareFast(instrument);
        Factors::instance()->addHardwareIdentifierFactor(13, std::numeric_limits<float>::quiet_NaN());
        const TaskRun run = LabBench::run(instrument, matrixTest(test, 3, 5, 1));
        QVERIFY2(run.reported, qPrintable(run.error));
        const LabReport report = run.report<LabReport>();
        QVERIFY(!report.ok());
        QVERIFY2(report.text().startsWith(header + QStringLiteral("\nRow: 1, ")), qPrintable(report.text()));
        QVERIFY2(report.text().contains(QStringLiteral("\nRow: 3, Input voltage: nan mV [FAIL]")),
                 qPrintable(report.text()));
        QCOMPARE(BusLog::framesOf(instrument.written(), Hardware::Transmitter::Command::TAB).size(), 1);
    }

    // A module operation that fails in a measurement ends the test at once
    // with its error: no report, no further switching.
    void lostSamples()
    {
        LossyInstrument instrument(1, HalfSpaceModel());
        EriScenario::prepareFast(instrument);
        instrument.loseCommand(0, Hardware::Receiver::Property::BroadcastHardwareIdentifier,
                               Hardware::Receiver::Command::RStart);
        const TaskRun run = LabBench::run(instrument, matrixTest(LabTask::SystemQuickSwitchTest, 3, 5, 1));
        QCOMPARE(run.finalSignals, 1);
        QVERIFY(!run.reported);
        QVERIFY2(run.error.startsWith(QStringLiteral("Can not receive frame\n")), qPrintable(run.error));
        const QList<QCanBusFrame> written = instrument.written();
        QCOMPARE(LabBench::switchings(written).size(), 1);
        // The collection failed with the transmitter on: nothing stops it here.
        QVERIFY(BusLog::framesOf(written, Hardware::Transmitter::Command::TStop).isEmpty());
        QCOMPARE(instrument.transmitterPolarity(), 1);
    }
};

QTEST_GUILESS_MAIN(LabMatrixTest)
#include "tst_lab_matrix.moc"
