/*
 * Checks the resistance measurement of HiddenThread, open and closed, by running it against a
 * simulated instrument and reading back what went over the bus. A test fills HiddenFields,
 * worker() turns them into a task and a thread factory, and GroundScenario::run() pairs that with
 * an instrument and returns a Run with the report or error, the written frames and the hub count
 * at the final signal. plusFailureResetsHubOne() uses DispatcherBench instead, since it also needs
 * the recovery that follows a failed run. Settings and Hubs are shared singletons, so defaults are
 * restored around the tests.
 */
#include <QtTest>

#include "BusLog.h"
#include "DispatcherBench.h"
#include "EriScenario.h"
#include "Factors.h"
#include "GroundScenario.h"
#include "Hardware.h"
#include "HiddenReport.h"
#include "HiddenThread.h"
#include "Hubs.h"
#include "Settings.h"
#include "SimulatedInstrument.h"

#include <cmath>
#include <limits>
#include <memory>

// addColumn and QFETCH carry HiddenFields inside a QVariant, which needs this declaration; it has
// to stand at global scope and ahead of its first use in refused_data().
Q_DECLARE_METATYPE(GroundScenario::HiddenFields)

using namespace GroundScenario;
using BusLog::voltageIndices;
using EriScenario::fastInstrument;

namespace {

namespace Tx = Hardware::Transmitter::Command;
constexpr quint8 Transmitter = Hardware::Transmitter::Property::HardwareIdentifier;
constexpr quint8 Controller = Hardware::TransmitterController::Property::HardwareIdentifier;
constexpr quint8 OutputCurrent = Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier;
constexpr quint8 MinIndex = Hardware::Transmitter::Property::MinVoltageIndex;
constexpr quint32 Broadcast = Hardware::Receiver::Property::BroadcastHardwareIdentifier;

// The task is built once and captured by value, so the returned factory stays usable after the
// caller's fields are gone. Each call makes a new thread from the same task.
std::function<std::unique_ptr<UsualThread>()> worker(const HiddenFields& fields)
{
    const HiddenTask task = hiddenTask(fields);
    return [task] { return std::make_unique<HiddenThread>(task, nullptr); };
}

// Readings made: one receiver start each.
int readings(const Run& run)
{
    // Starts go out under the broadcast identifier, so a reading counts once however many
    // receivers take part in it.
    return commands(run.instrument->written(), Broadcast).count(Hardware::Receiver::Command::RStart);
}

HiddenFields openFields()
{
    // The other fields keep their defaults. Tests below count on a default bridge of 1000, as they
    // expect 1.25 times the bridge to be 1250.
    HiddenFields fields;
    fields.open = true;
    return fields;
}

float nan()
{
    return std::numeric_limits<float>::quiet_NaN();
}

float inf()
{
    return std::numeric_limits<float>::infinity();
}

} // namespace

class TestHiddenThread : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() before each data row, not once per test function, so a row starts from
    // the defaults even when the one before it left early on a failed check.
    void init() { EriScenario::restoreDefaults(); }
    void cleanupTestCase() { EriScenario::restoreDefaults(); }

    void refused_data()
    {
        QTest::addColumn<HiddenFields>("fields");
        QTest::addColumn<QString>("diagnostic");
        // Sets open before applying the change, so a row spells out just what it alters from the
        // defaults.
        const auto with = [](bool open, const std::function<void(HiddenFields&)>& change) {
            HiddenFields fields;
            fields.open = open;
            change(fields);
            return fields;
        };
        // Relay 70 breaks two rules here, being out of range and used twice. The expected text
        // names the range rule, which pins that check ahead of the equality check.
        QTest::newRow("a out of range before the equality")
            << with(false, [](HiddenFields& f) { f.a = 70; f.b = 70; })
            << "aElectrode == 70, !Assistant::validateSwitchRelay(aElectrode)";
        QTest::newRow("b out of range") << with(false, [](HiddenFields& f) { f.b = 66; })
                                        << "bElectrode == 66, !Assistant::validateSwitchRelay(bElectrode)";
        QTest::newRow("same relay") << with(false, [](HiddenFields& f) { f.a = 5; f.b = 5; })
                                    << "aElectrode == 5, aElectrode == bElectrode";
        // One below the shortest accepted pulse: the row "open at the limits" passes with 40.
        QTest::newRow("open pulse shorter than the start")
            << with(true, [](HiddenFields& f) { f.pulseDuration = 39; })
            << "pulseDuration == 39, pulseDuration < Hardware::Transmitter::Property::StartTime";
        QTest::newRow("no samples") << with(false, [](HiddenFields& f) { f.samples = 0; })
                                    << "samples == 0, samples == 0 || samples > Hardware::Receiver::Property::MaxSamples";
        QTest::newRow("too many samples")
            << with(false, [](HiddenFields& f) { f.samples = 501; })
            << "samples == 501, samples == 0 || samples > Hardware::Receiver::Property::MaxSamples";
        // Shared by the five voltage rows. The text is the condition as the thread prints it, so a
        // reworded condition in validateTask() has to be changed here as well.
        const QString voltageRule = QStringLiteral(
            ", outputVoltage <= 0.0f || outputVoltage > Hardware::Transmitter::Limit::MaxVoltage");
        QTest::newRow("no voltage") << with(false, [](HiddenFields& f) { f.outputVoltage = 0.0f; })
                                    << "outputVoltage == 0" + voltageRule;
        QTest::newRow("voltage above the limit")
            << with(false, [](HiddenFields& f) { f.outputVoltage = 500001.0f; }) << "outputVoltage == 500001" + voltageRule;
        // Both comparisons in the printed rule are false for NaN, yet the task must be refused.
        // The check therefore has to do more than the text says, and cutting it down to those two
        // comparisons would fail this row.
        QTest::newRow("voltage not a number")
            << with(false, [](HiddenFields& f) { f.outputVoltage = nan(); }) << "outputVoltage == nan" + voltageRule;
        QTest::newRow("voltage infinite")
            << with(false, [](HiddenFields& f) { f.outputVoltage = inf(); }) << "outputVoltage == inf" + voltageRule;
        QTest::newRow("voltage minus infinite")
            << with(false, [](HiddenFields& f) { f.outputVoltage = -inf(); }) << "outputVoltage == -inf" + voltageRule;
        QTest::newRow("no bridge") << with(false, [](HiddenFields& f) { f.bridgeResistance = 0.0f; })
                                   << "bridgeResistance == 0, bridgeResistance <= 0.0f";
        QTest::newRow("bridge not a number") << with(false, [](HiddenFields& f) { f.bridgeResistance = nan(); })
                                             << "bridgeResistance == nan, bridgeResistance <= 0.0f";
        // Infinity is greater than zero, so the printed rule alone would let it through; the
        // refusal has to come from a test for finite values.
        QTest::newRow("bridge infinite") << with(true, [](HiddenFields& f) { f.bridgeResistance = inf(); })
                                         << "bridgeResistance == inf, bridgeResistance <= 0.0f";
        QTest::newRow("open, negative target") << with(true, [](HiddenFields& f) { f.targetResistance = -2.5f; })
                                               << "targetResistance == -2.5, targetResistance <= 0.0f";
        QTest::newRow("open, target not a number") << with(true, [](HiddenFields& f) { f.targetResistance = nan(); })
                                                   << "targetResistance == nan, targetResistance <= 0.0f";
        QTest::newRow("open, target infinite") << with(true, [](HiddenFields& f) { f.targetResistance = inf(); })
                                               << "targetResistance == inf, targetResistance <= 0.0f";
        // A pulse of 0 and a NaN target are each refused for an open task. The closed procedure
        // does not validate these two fields, so the same values pass here.
        QTest::newRow("closed: pulse and target unchecked") << with(false, [](HiddenFields& f) {
            f.pulseDuration = 0;
            f.targetResistance = nan();
        }) << "";
        // Every limit is inclusive: relays 65 and 0, a 40 pulse, 500 samples and 500000 mV are
        // accepted together. The empty diagnostic marks the row as valid.
        QTest::newRow("open at the limits") << with(true, [](HiddenFields& f) {
            f.a = 65;
            f.b = 0;
            f.pulseDuration = 40;
            f.samples = 500;
            f.outputVoltage = 500000.0f;
        }) << "";
    }

    // A refused task addresses no module; with plus the hub count is back
    // before the refusal leaves.
    void refused()
    {
        QFETCH(HiddenFields, fields);
        QFETCH(QString, diagnostic);
        for (const bool plus : {false, true}) {
            fields.plus = plus;
            const HiddenTask task = hiddenTask(fields);
            HiddenThread thread(task, nullptr);
            // An accepted row is only validated and not run, so the extreme values are not
            // measured here.
            if (diagnostic.isEmpty()) {
                QVERIFY(thread.validateTask());
                continue;
            }
            // Two hubs are simulated so that the plus pass could reach hub 1; an empty list of
            // written frames then shows that validation comes before any bus traffic.
            const Run run = GroundScenario::run([] { return fastInstrument(2, HalfSpaceModel()); }, worker(fields));
            QCOMPARE(run.task.finalSignals, 1);
            QCOMPARE(run.task.error, QStringLiteral("Invalid task\nHiddenThread::validateTask, ") + diagnostic);
            QVERIFY(run.instrument->written().isEmpty());
            // The count is looked at twice, as it stood when the final signal came and as it is
            // after the run, so that a late restore would be noticed.
            QCOMPARE(run.hubsAtSignal, 1);
            QCOMPARE(int(Hubs::instance()->hubs()), 1);
        }
    }

    // Rounded halves up, no clamping; index 0 drives nothing and its check
    // against 0 cannot fail.
    void closedVoltageIndex_data()
    {
        // The expected numbers follow index = mV * 2047 / 500000, rounded. 100 mV gives 0.41 and
        // so index 0, while 122.13 mV gives just over 0.5 and so index 1.
        QTest::addColumn<float>("outputVoltage");
        QTest::addColumn<int>("index");
        QTest::newRow("100 mV") << 100.0f << 0;
        QTest::newRow("122.13 mV") << 122.13f << 1;
        // 250000 * 2047 / 500000 is exactly 1023.5, the one row that tells rounding half up from
        // rounding down.
        QTest::newRow("250000 mV, half up") << 250000.0f << 1024;
        QTest::newRow("400000 mV") << 400000.0f << 1638;
        QTest::newRow("500000 mV") << 500000.0f << 2047;
    }

    void closedVoltageIndex()
    {
        QFETCH(float, outputVoltage);
        QFETCH(int, index);
        HiddenFields fields;
        fields.outputVoltage = outputVoltage;
        const Run run = GroundScenario::run([] { return fastInstrument(1, load(800.0)); }, worker(fields));
        QVERIFY2(run.task.reported, qPrintable(run.task.error));
        QCOMPARE(voltageIndices(run.instrument->written()), QList<int>{index});
        const float resistance = run.task.report<HiddenReport>().resistance();
        if (index == 0)
            QVERIFY(std::isnan(resistance)); // 0 / 0, reported as it is
        else
            QVERIFY(resistance > 0.0f);
    }

    // Input channel 0 between the two relays over the output current.
    void closedProcedure_data()
    {
        // The second row has A above B, so an implementation that sorted the relays would fail the
        // order check in closedProcedure(). The plus row uses 0 and 65, the two ends of the relay
        // range.
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<bool>("plus");
        QTest::newRow("hub 0") << 10 << 12 << false;
        QTest::newRow("hub 0, A above B") << 40 << 3 << false;
        QTest::newRow("plus: hub 1") << 0 << 65 << true;
    }

    void closedProcedure()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(bool, plus);
        HiddenFields fields;
        fields.a = quint8(a);
        fields.b = quint8(b);
        fields.plus = plus;
        fields.samples = 3;
        // plus moves the measurement to the second hub, which is number 1 because hubs count from
        // 0 here.
        const quint8 hub = plus ? 1 : 0;
        const HalfSpaceModel model;
        // The reference value comes straight from the model, for the same hub and relays; the
        // measured one has to agree within 0.1 percent, which leaves room for rounding to counts.
        const double expected = model.loadResistance(HubElectrode(hub, quint8(a)), HubElectrode(hub, quint8(b)));
        const Run run = GroundScenario::run([&] { return fastInstrument(2, model); }, worker(fields));
        QVERIFY2(run.task.reported, qPrintable(run.task.error));
        QCOMPARE(run.task.report<HiddenReport>().identifier(), 13u);
        const float resistance = run.task.report<HiddenReport>().resistance();
        QVERIFY2(std::fabs(resistance - expected) < expected * 1e-3,
                 qPrintable(QStringLiteral("%1 vs %2").arg(resistance).arg(expected)));

        const QList<QCanBusFrame> written = run.instrument->written();
        const auto on = [&](int row, int relay) { return QStringLiteral("%1.%2.%3").arg(hub).arg(row).arg(relay); };
        // Entries read hub.row.relay. The closed procedure connects both relays on row 0 and again
        // on row 1, four in all, and this list pins that order too.
        QCOMPARE(configured(written), (QStringList{on(0, a), on(0, b), on(1, a), on(1, b)}));
        // One pulse of each polarity with one reading per pulse, hence two readings in total.
        QCOMPARE(commands(written, Transmitter).count(Tx::TAB), 1);
        QCOMPARE(commands(written, Transmitter).count(Tx::TBA), 1);
        QCOMPARE(readings(run), 2);
        // Every hub's switches reset, every receiver on, the pulse over.
        for (quint8 h = 0; h < 2; ++h)
            for (int row = 0; row < 2; ++row)
                for (const int relay : {a, b})
                    QVERIFY(!run.instrument->relay(h, row, relay));
        for (quint8 receiver = 7; receiver <= 21; ++receiver)
            QVERIFY(run.instrument->receiverOn(receiver));
        // Polarity 0 together with the discharge shows that the thread ended its last pulse itself
        // and left nothing to a recovery.
        QCOMPARE(run.instrument->transmitterPolarity(), 0);
        QVERIFY(run.instrument->transmitterDischarged());
        QCOMPARE(run.hubsAtSignal, 1);
        // With plus both hubs' modules were asked for.
        const int hub1Pings = commands(written, Hardware::Hubs::FrameIdStep + 22).count(Hardware::General::Command::Ping);
        QCOMPARE(hub1Pings, plus ? 1 : 0);
    }

    void closedProcedureOutcomes_data()
    {
        QTest::addColumn<float>("current");
        QTest::addColumn<float>("voltage");
        QTest::addColumn<QString>("error");
        // 6000 mV passes the output check, so the division by a zero current is reached and its
        // infinity goes into the report instead of becoming an error.
        QTest::newRow("no current: the infinite ratio is reported") << 0.0f << 6000.0f << "";
        // Index 41 stands for 41 * 500000 / 2047 = 10014.66 mV, so the least accepted output is
        // 5007.33 mV: 5007.4 passes and 4000 does not.
        QTest::newRow("half the set voltage is enough") << 10.0f << 5007.4f << "";
        QTest::newRow("output voltage too low")
            << 10.0f << 4000.0f
            << "Transmitter does not work\nHiddenThread::run(), outputVoltage == 4000.000, "
               "outputVoltage < Assistant::voltageIndexToVoltage(voltageIndex) / 2.0f";
    }

    void closedProcedureOutcomes()
    {
        QFETCH(float, current);
        QFETCH(float, voltage);
        QFETCH(QString, error);
        HiddenFields fields; // 10000 mV: index 41, 10014.66 mV
        // The instrument's counts are pinned for one index. Working it out with the thread's own
        // function and checking it first keeps a changed conversion from showing up as a puzzling
        // measurement error.
        const quint16 index = HiddenThread::voltageIndex(fields.outputVoltage);
        QCOMPARE(index, quint16(41));
        const Run run = GroundScenario::run([&] { return pinnedInstrument(1, 800.0, index, current, voltage); },
                                            worker(fields));
        QCOMPARE(run.task.error, error);
        if (error.isEmpty()) {
            const float resistance = run.task.report<HiddenReport>().resistance();
            if (current == 0.0f)
                QVERIFY(std::isinf(resistance));
            else
                QVERIFY(std::isfinite(resistance) && resistance > 0.0f);
        }
    }

    // The first reading, at the lowest index, runs the second cycle only
    // when it exceeds 1.25 times the bridge.
    void openSecondCycle_data()
    {
        // With the bridge term at 8, a reading is voltage / 8: 10000 mV gives 1250, which equals
        // the threshold and must not start the second cycle, and 10000.8 mV gives 1250.1, which
        // must. The comparison is therefore strict.
        QTest::addColumn<float>("voltage"); // pinned first reading, mV
        QTest::addColumn<bool>("second");
        QTest::addColumn<bool>("plus");
        // Current 16000 mA: 8 in the bridge term, so 10000 mV reads 1250.
        QTest::newRow("exactly 1.25 x bridge") << 10000.0f << false << false;
        QTest::newRow("just above") << 10000.8f << true << false;
        QTest::newRow("just above, plus: hub 1") << 10000.8f << true << true;
    }

    void openSecondCycle()
    {
        QFETCH(float, voltage);
        QFETCH(bool, second);
        QFETCH(bool, plus);
        HiddenFields fields = openFields();
        // The second cycle uses the index of the set voltage. 20000 mV gives 82, different from
        // the lowest index, so the list of indices shows which cycles ran.
        fields.outputVoltage = 20000.0f; // index 82
        // 1250.1 is already above this target, so the second cycle stops after one reading and the
        // total of two does not depend on timing.
        fields.targetResistance = 1000.0f; // met by the first reading of the second cycle
        fields.plus = plus;
        const quint8 hub = plus ? 1 : 0;
        const Run run = GroundScenario::run(
            [&] { return pinnedInstrument(plus ? 2 : 1, 800.0, MinIndex, 16000.0f, voltage); }, worker(fields));
        QVERIFY2(run.task.reported, qPrintable(run.task.error));
        const float resistance = run.task.report<HiddenReport>().resistance();
        const QList<QCanBusFrame> written = run.instrument->written();
        if (second) {
            QCOMPARE(voltageIndices(written), (QList<int>{MinIndex, 82}));
            QCOMPARE(readings(run), 2);
            // The same load at another index: the same ratio, within counts.
            QVERIFY2(std::fabs(resistance - 1250.1f) < 0.5f, qPrintable(QString::number(resistance)));
        } else {
            // The first cycle's value is itself the result when no second cycle follows.
            QCOMPARE(voltageIndices(written), QList<int>{MinIndex});
            QCOMPARE(readings(run), 1);
            QCOMPARE(resistance, 1250.0f);
        }
        // Only positive pulses, each stopped and discharged; relays reset.
        const QList<quint8> transmitter = commands(written, Transmitter);
        // An open run does not reverse the polarity: TAB appears once per cycle and TBA not at
        // all, where the closed procedure sends one of each.
        QCOMPARE(transmitter.count(Tx::TBA), 0);
        QCOMPARE(transmitter.count(Tx::TAB), second ? 2 : 1);
        QCOMPARE(transmitter.count(Tx::TStop), second ? 2 : 1);
        QCOMPARE(transmitter.count(Tx::TDischarge), second ? 2 : 1);
        // Just row 0 is connected here, two relays against the closed procedure's four, and they
        // are set up once even when two cycles run.
        QCOMPARE(configured(written),
                 (QStringList{QStringLiteral("%1.0.10").arg(hub), QStringLiteral("%1.0.12").arg(hub)}));
        QVERIFY(!run.instrument->relay(hub, 0, 10) && !run.instrument->relay(hub, 0, 12));
        // The open procedure has receivers 7 and 8 on and leaves 9 off, while the closed one ends
        // with 7 to 21 on.
        QVERIFY(run.instrument->receiverOn(7) && run.instrument->receiverOn(8));
        QVERIFY(!run.instrument->receiverOn(9));
        QCOMPARE(run.hubsAtSignal, 1);
    }

    // A target never met: the cycle reads until its time is up, set-up
    // included, and makes at least one reading.
    void openCycleTime_data()
    {
        QTest::addColumn<int>("duration");
        QTest::addColumn<bool>("several");
        // 40 is the shortest pulse that validation accepts, so a valid task can have its time used
        // up before the first reading of the second cycle.
        QTest::newRow("shorter than its own set-up") << 40 << false;
        QTest::newRow("long") << 400 << true;
    }

    void openCycleTime()
    {
        QFETCH(int, duration);
        QFETCH(bool, several);
        HiddenFields fields = openFields();
        // One sample keeps a reading short, so that several fit into the long cycle.
        fields.samples = 1;
        fields.pulseDuration = quint16(duration);
        // Far out of reach but still finite: an infinite target would be refused by validateTask()
        // before any cycle starts.
        fields.targetResistance = 1e30f;
        // Counts are pinned at index 51 only; the physics reads 2 x bridge x
        // load at any index, far above 1.25 x bridge.
        const Run run = GroundScenario::run([] { return fastInstrument(1, load(800.0)); }, worker(fields));
        QVERIFY2(run.task.reported, qPrintable(run.task.error));
        // Takes off the single reading of the first cycle. What remains depends on the machine's
        // speed, so the long row asks for more than one and not for a fixed number.
        const int second = readings(run) - 1;
        if (several)
            QVERIFY2(second > 1, qPrintable(QString::number(second)));
        else
            QCOMPARE(second, 1);
        // 2 * 1000 * 800 = 1.6e6, from the default bridge and the load of 800.
        QVERIFY2(std::fabs(run.task.report<HiddenReport>().resistance() - 1.6e6f) < 1e3f,
                 qPrintable(QString::number(run.task.report<HiddenReport>().resistance())));
    }

    // The first cycle checks against half of 12457.254 mV, and an output
    // that cannot be read does not pass either; the pulse is left on for the
    // recovery to stop.
    void openOutputTooLow_data()
    {
        QTest::addColumn<float>("voltage");
        QTest::addColumn<QString>("shown");
        // Half of 12457.254 is 6228.627, so 6228 lies just below the limit.
        QTest::newRow("below half") << 6228.0f << "6228.000";
        // A comparison with NaN is false, so a plain outputVoltage < limit would accept this
        // output; the row holds the check to refusing it although the message prints that
        // condition.
        QTest::newRow("not a number") << nan() << "nan";
    }

    void openOutputTooLow()
    {
        QFETCH(float, voltage);
        QFETCH(QString, shown);
        const Run run = GroundScenario::run(
            [voltage] { return pinnedInstrument(1, 800.0, MinIndex, 16000.0f, voltage); }, worker(openFields()));
        QCOMPARE(run.task.error, QStringLiteral("Transmitter does not work\nHiddenThread::openCycle(), outputVoltage == ")
                                     + shown
                                     + QStringLiteral(", outputVoltage < "
                                                      "Assistant::voltageIndexToVoltage(voltageIndex) / 2.0f"));
        // Polarity 1 and no TStop in the written frames show that the thread returned with the
        // pulse still on.
        QCOMPARE(run.instrument->transmitterPolarity(), 1);
        QVERIFY(!commands(run.instrument->written(), Transmitter).contains(Tx::TStop));
    }

    // With plus a run that fails with the pulse on leaves hub 1 to the
    // recovery, which opens those relays once the transmitter is stopped;
    // the run's own error is reported and the count is one hub again.
    void plusFailureResetsHubOne_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("samplesLost"); // the output current's samples of the first pulse
        QTest::addColumn<QString>("error");
        QTest::newRow("open: output too low")
            << true << false
            << "Transmitter does not work\nHiddenThread::openCycle(), outputVoltage == 6228.000, outputVoltage < "
               "Assistant::voltageIndexToVoltage(voltageIndex) / 2.0f";
        // This error comes from waiting for a frame and not from a voltage check, so the same
        // clean-up is tested for a failure inside a reading.
        QTest::newRow("closed: output current samples lost")
            << false << true
            << "Can not receive frame\nUsualThread::rxGet, t == 55, time.elapsed() >= t\n[1] Output current receiver";
    }

    void plusFailureResetsHubOne()
    {
        QFETCH(bool, open);
        QFETCH(bool, samplesLost);
        QFETCH(QString, error);
        HiddenFields fields;
        fields.open = open;
        fields.plus = true;
        fields.a = 20;
        fields.b = 60;
        // The instrument pointer is released to the bench and read through it afterwards, so it
        // may be used only while this bench lives.
        std::unique_ptr<DispatcherBench> bench;
        SimulatedInstrument* instrument = nullptr;
        // A reply time-out that a loaded machine causes on its own is made
        // again on a fresh instrument (three runs at most).
        for (int attempt = 1;; ++attempt) {
            // The previous bench is destroyed before a new one is made, so two never exist at
            // once.
            bench.reset();
            instrument = pinnedInstrument(2, 800.0, MinIndex, 16000.0f, 6228.0f).release();
            bench = std::make_unique<DispatcherBench>(instrument);
            if (samplesLost) {
                // Set at the first pulse and not beforehand, so the receiver still answers during
                // set-up and the run fails with the pulse on, which is the case under test.
                bench->atFirstPulse([instrument] {
                    instrument->setReplyFault(0, OutputCurrent, SimulatedInstrument::ReplyFault::Silent, 1);
                });
            }
            bench->perform(hiddenTask(fields));
            QVERIFY(bench->waitForAnswers(1));
            // The answer alone is not enough: the relay checks below describe the state the
            // recovery leaves behind.
            QVERIFY(bench->waitForRecoveryEnd());
            const QString got = bench->answers().first().error;
            // A match ends the loop whatever its kind, since the closed row expects a frame that
            // did not arrive and must not be retried for it. On the third run the result is taken
            // as it is and the comparisons below decide.
            if (attempt == 3 || !EriScenario::replyTimeout(got) || got == error)
                break;
        }
        QCOMPARE(bench->answers().first().code, 4);
        QCOMPARE(bench->answers().first().error, error);
        QCOMPARE(int(Hubs::instance()->hubs()), 1);
        const QList<QCanBusFrame> written = instrument->written();
        // The relays were closed on hub 1 and are open now.
        QVERIFY(configured(written).contains(QStringLiteral("1.0.20")));
        const QList<QCanBusFrame> underDrive = instrument->switchedUnderDrive(1);
        // value(0), unlike first(), is allowed on an empty list, so the message can be built even
        // when the check holds.
        QVERIFY2(underDrive.isEmpty(), qPrintable(underDrive.value(0).toString()));
        QVERIFY(instrument->resetAtRest(1));
        for (int row = 0; row < 2; ++row) {
            QVERIFY(!instrument->relay(1, row, 20));
            QVERIFY(!instrument->relay(1, row, 60));
        }
    }

    // Hub 1 does not answer: the run fails at its first step and sends
    // nothing more; hub 1 is left to the recovery.
    void plusFailureWithSilentHubOne()
    {
        HiddenFields fields;
        fields.plus = true;
        // The message counts hubs from 0, while the bracketed number looked for below counts from
        // 1, so hub == 1 and [2] mean the same hub.
        const QString hubOne = QStringLiteral("Device does not respond\nUsualThread::hardResponse, hub == 1, ");
        // One simulated hub while plus asks for two makes hub 1 silent. The predicate singles out
        // the expected error by its beginning.
        const Run run = GroundScenario::run([] { return fastInstrument(1, HalfSpaceModel()); }, worker(fields),
                                            [&](const QString& error) { return error.startsWith(hubOne); });
        QVERIFY2(run.task.error.startsWith(hubOne), qPrintable(run.task.error));
        QVERIFY2(run.task.error.contains(QStringLiteral("\n[2] ")), qPrintable(run.task.error));
        QCOMPARE(run.hubsAtSignal, 1);
        QCOMPARE(int(Hubs::instance()->hubs()), 1);
        // The first payload byte is the command. Pings alone mean that no relay was configured and
        // no pulse sent before the failure.
        for (const QCanBusFrame& frame : run.instrument->written())
            QVERIFY2(frame.payload().at(0) == Hardware::General::Command::Ping, qPrintable(frame.toString()));
    }

    void plusKeepsAnotherCount()
    {
        // Starting from 3 shows that plus restores the count it found and does not simply set it
        // back to 1.
        Hubs::instance()->setHubs(3);
        HiddenFields fields;
        fields.plus = true;
        const Run run = GroundScenario::run([] { return fastInstrument(2, HalfSpaceModel()); }, worker(fields));
        QVERIFY2(run.task.reported, qPrintable(run.task.error));
        QCOMPARE(run.hubsAtSignal, 3);
        // Two hubs during the run: nothing went to hub 2.
        for (const QCanBusFrame& frame : run.instrument->written())
            QVERIFY(frame.frameId() == Broadcast || frame.frameId() < 2 * Hardware::Hubs::FrameIdStep);
    }

    // The external transmitter is never used: the controller is only set
    // off, the pulses are the transmitter's own.
    void externalTransmitterSetIgnored_data()
    {
        QTest::addColumn<bool>("open");
        QTest::newRow("open") << true;
        QTest::newRow("closed") << false;
    }

    void externalTransmitterSetIgnored()
    {
        QFETCH(bool, open);
        // Switches on the setting that the hidden measurement has to disregard.
        Settings::instance()->setTanrow(true);
        HiddenFields fields;
        fields.open = open;
        const Run run = GroundScenario::run([] { return fastInstrument(1, HalfSpaceModel()); }, worker(fields));
        QVERIFY2(run.task.reported, qPrintable(run.task.error));
        const QList<QCanBusFrame> written = run.instrument->written();
        for (const QCanBusFrame& frame : written) {
            if (frame.frameId() != Controller)
                continue;
            const quint8 code = quint8(frame.payload().at(0));
            // Besides a ping, the controller may receive only a TCSet whose third payload byte is
            // 0, the off state.
            QVERIFY2(code == Hardware::General::Command::Ping
                         || (code == Hardware::TransmitterController::Command::TCSet && frame.payload().at(2) == 0),
                     qPrintable(frame.toString()));
        }
        QVERIFY(commands(written, Transmitter).contains(Tx::TAB));
        QVERIFY(!run.instrument->controllerOn());
    }
};

QTEST_GUILESS_MAIN(TestHiddenThread)
#include "tst_hiddenthread.moc"
