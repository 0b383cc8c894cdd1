/*
 * Runs the measuring cycles of resistivity tasks on a simulated ground and checks the number of
 * cycles, the layout of the report, the resistances that follow from it and the errors that end a
 * run early. Each test passes run a callable that builds the instrument, plus the task, and judges
 * the Run that comes back by its report, error text and frame log. instrument also loads the
 * matching calibration factors into shared state, so changes to factors must follow it. Settings
 * are shared as well and have to be changed before run is called.
 */
#include <QtTest>

#include "BusHarness.h"
#include "BusLog.h"
#include "EriScenario.h"
#include "Factors.h"
#include "Functions.h"
#include "HalfSpaceModel.h"
#include "Hardware.h"
#include "Settings.h"
#include "SimulatedInstrument.h"


#include <cmath>

using namespace EriScenario;

namespace {

namespace Code = BusLog::Code;

// Half the swing between the positive (even) and the negative (odd) cycles.
double halfSwing(const QList<QVector<float>>& cycles)
{
    // A constant offset drops out: means of 5.2 and -4.8 give (5.2 + 4.8) / 2 = 5.0, and the
    // common 0.2 is gone.
    double positive = 0.0;
    double negative = 0.0;
    int positives = 0;
    for (int cycle = 0; cycle < cycles.size(); ++cycle) {
        const double mean = Functions::average(cycles.at(cycle));
        if (cycle % 2 == 0) {
            positive += mean;
            ++positives;
        } else {
            negative += mean;
        }
    }
    // With 5 cycles the divisors are 3 and 2. At least two cycles are needed, as a single one
    // would leave no negative cycle to divide by.
    return (positive / positives - negative / (cycles.size() - positives)) / 2.0;
}

// What every successful report holds, whatever the readings: one entry per
// cycle everywhere, the settings' sample counts, stamps in time order.
void checkShape(const EriReport& report, const QList<quint8>& channels, int pulseSamples, int pauseSamples)
{
    // A failed QCOMPARE or QVERIFY returns from this helper alone, so callers ask
    // QTest::currentTestFailed() before they go on.
    const int n = report.cycles();
    QCOMPARE(int(report.pulseSamples()), pulseSamples);
    // Zero pause samples are reported as one: each cycle then holds a single 0.0, which the pause
    // loop below checks.
    QCOMPARE(int(report.pauseSamples()), pauseSamples == 0 ? 1 : pauseSamples);
    QCOMPARE(report.pulseSamplesBeginningsTimeStamps().size(), n);
    QCOMPARE(report.pauseSamplesBeginningsTimeStamps().size(), n);
    for (int cycle = 0; cycle < n; ++cycle) {
        // Together with the check below this gives the order pulse 0, pause 0, pulse 1, pause 1
        // and so on, with no two stamps equal.
        QVERIFY(report.pulseSamplesBeginningsTimeStamps()[cycle] < report.pauseSamplesBeginningsTimeStamps()[cycle]);
        if (cycle > 0)
            QVERIFY(report.pauseSamplesBeginningsTimeStamps()[cycle - 1] < report.pulseSamplesBeginningsTimeStamps()[cycle]);
    }
    QCOMPARE(report.channelsInputVoltagePulseSamples().keys(), channels);
    QCOMPARE(report.channelsInputVoltagePauseSamples().keys(), channels);
    // Current, voltage and channels share one layout, a list with one sample vector per cycle, so
    // they are gathered here and checked by the same loops.
    QList<QList<QVector<float>>> pulses{report.outputCurrentPulseSamples(), report.outputVoltagePulseSamples()};
    QList<QList<QVector<float>>> pauses{report.outputCurrentPauseSamples(), report.outputVoltagePauseSamples()};
    pulses.append(report.channelsInputVoltagePulseSamples().values());
    pauses.append(report.channelsInputVoltagePauseSamples().values());
    for (const QList<QVector<float>>& receiver : pulses) {
        QCOMPARE(receiver.size(), n);
        for (const QVector<float>& samples : receiver)
            QCOMPARE(samples.size(), pulseSamples);
    }
    for (const QList<QVector<float>>& receiver : pauses) {
        QCOMPARE(receiver.size(), n);
        for (const QVector<float>& samples : receiver) {
            if (pauseSamples == 0)
                QCOMPARE(samples, QVector<float>{0.0f});
            else
                QCOMPARE(samples.size(), pauseSamples);
        }
    }
    // Even cycles drive the current from A to B.
    for (int cycle = 0; cycle < n; ++cycle)
        QCOMPARE(Functions::average(report.outputCurrentPulseSamples()[cycle]) > 0.0f, cycle % 2 == 0);
}

// The factors in shared state are replaced by those of the instrument built here, so an instrument
// made later takes over from this one. With noise at 0 the model's own noise setting is left
// alone.
std::unique_ptr<SimulatedInstrument> instrument(const HalfSpaceModel& model, double noise = 0.0)
{
    auto result = std::make_unique<SimulatedInstrument>(1, model);
    result->setFastSampling(true);
    if (noise > 0.0)
        result->setInputNoise(noise);
    useFactorsOf(*result);
    return result;
}

} // namespace

class EriCyclesTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Runs before every row, so stackings, pause samples or the external transmitter chosen by
        // one row do not reach the next.
        restoreDefaults();
    }

    void cycleCounts_data()
    {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("pauseSamples");
        QTest::addColumn<QString>("ground");
        // The expected count is the number of stackings plus 2, as the first stacked value needs
        // three cycles: a minimum of 3 gives 5 cycles, a maximum of 5 gives 7 and a maximum of 8
        // gives 10.
        QTest::addColumn<int>("cycles");

        // Channel 0 reads some 1.6 V; a "pair at one spot" reads exactly 0.
        QTest::newRow("one stacking") << 1 << 1 << 1 << "clean" << 3;
        QTest::newRow("clean, defaults") << 3 << 5 << 1 << "clean" << 5;
        QTest::newRow("clean, no pause samples") << 3 << 5 << 0 << "clean" << 5;
        QTest::newRow("noisy channel runs on") << 3 << 5 << 1 << "noisy" << 7;
        // The reading of 0 gives no relative spread to judge, yet the run must stop at the
        // minimum, 3 + 2 = 5, and not go on to 7.
        QTest::newRow("all-zero channel still stops") << 3 << 5 << 1 << "zero" << 5;
        QTest::newRow("sign-changing channel runs to the maximum") << 3 << 8 << 1 << "sign" << 10;
        QTest::newRow("linear drift cancels") << 3 << 5 << 1 << "drift" << 5;
    }
    void cycleCounts()
    {
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, pauseSamples);
        QFETCH(QString, ground);
        QFETCH(int, cycles);
        Settings::instance()->setMinimumStackings(quint8(minimum));
        Settings::instance()->setMaximumStackings(quint8(maximum));
        Settings::instance()->setPauseSamples(quint16(pauseSamples));

        // Large electrodes on a low-contact ground: a strong signal, so that
        // the stacking's own arithmetic, not the counts, decides.
        HalfSpaceModel model(100.0, 1.0, 10.0, 0.5);
        // The first electrode of channel 0 in all grounds but "sign"; the drift is applied to it
        // alone, since an equal drift on both electrodes would vanish in their difference.
        const HubElectrode m = electrode("0:11");
        QString channelsText = QStringLiteral("0=0:11/0:13");
        // Here channel 0 itself is the pair at one spot. Its true reading is 0, so the added noise
        // alone decides the sign, and it changes from cycle to cycle.
        if (ground == QLatin1String("sign"))
            channelsText = QStringLiteral("0=0:20/0:22");
        if (ground == QLatin1String("zero"))
            channelsText += QStringLiteral(" 2=0:20/0:22");
        // Both electrodes are moved to the same position, which makes the voltage between them
        // exactly 0.
        model.setPosition(electrode("0:20"), 25.0);
        model.setPosition(electrode("0:22"), 25.0);
        if (ground == QLatin1String("drift"))
            model.setSelfPotential(m, 0.0, 100.0);
        // "noisy" gets noise strong enough to keep a real signal from settling, "sign" just enough
        // to push a zero reading to either side, and the other grounds none.
        const double noise = ground == QLatin1String("noisy") ? 1000.0 : ground == QLatin1String("sign") ? 1.0 : 0.0;
        // Captures copies, so each call builds an equal instrument, and the model must be complete
        // by this line.
        const auto make = [model, noise] { return instrument(model, noise); };
        const EriTask eri = task("0:10", "0:40", channelsText);
        const Run result = run(make, eri);
        QVERIFY(result.finished);
        QVERIFY2(result.reported, qPrintable(result.error));
        QCOMPARE(result.finalSignals, 1);
        QCOMPARE(int(result.report.cycles()), cycles);
        QCOMPARE(result.report.identifier(), eri.identifier());
        checkShape(result.report, eri.channelsMnHubsElectrodes().keys(), 8, pauseSamples);
        if (QTest::currentTestFailed())
            return;
        // The cycles alternate, the probes come first.
        QCOMPARE(BusLog::framesOf(result.instrument->written(), Code::TAB).size(), 1 + (cycles + 1) / 2);
        // For 5 cycles, 0, 2 and 4 are positive and 1 and 3 negative; with one probe pulse each
        // way that makes 4 TAB and 3 TBA frames.
        QCOMPARE(BusLog::framesOf(result.instrument->written(), Code::TBA).size(), 1 + cycles / 2);
    }

    // Factors set, then one injection with channels across the line: every
    // channel's stacked reading over the current is the ground's transfer
    // resistance.
    void halfSpace()
    {
        const HalfSpaceModel model;
        // The pairs lie between A and B as well as outside them. Channel 10 names its higher
        // electrode first, so its sign must follow the order given in the task.
        const EriTask eri = task("0:10", "0:40", "0=0:14/0:16 1=0:16/0:18 2=0:18/0:20 4=0:25/0:27 6=0:44/0:50 "
                                                 "10=0:60/0:55 12=0:2/0:8");
        const Run result = run([model] { return instrument(model, 0.02); }, eri);
        QVERIFY(result.finished);
        QVERIFY2(result.reported, qPrintable(result.error));
        checkShape(result.report, eri.channelsMnHubsElectrodes().keys(), 8, 1);
        if (QTest::currentTestFailed())
            return;

        const HubElectrode a = electrode("0:10");
        const HubElectrode b = electrode("0:40");
        const double current = halfSwing(result.report.outputCurrentPulseSamples());
        const double voltage = halfSwing(result.report.outputVoltagePulseSamples());
        // Checks current and voltage against each other first, since the channel results below are
        // divided by this current.
        QVERIFY(std::fabs(voltage / current - model.loadResistance(a, b)) < 1e-3 * model.loadResistance(a, b));
        const auto& channels = eri.channelsMnHubsElectrodes();
        for (auto channel = channels.cbegin(); channel != channels.cend(); ++channel) {
            const double expected = model.transferResistance(a, b, channel.value().first, channel.value().second);
            const double measured = halfSwing(result.report.channelsInputVoltagePulseSamples()[channel.key()]) / current;
            // The relative part covers large resistances, the fixed part those near zero, where
            // noise outweighs 0.2 percent: 10 ohm may be off by 0.0202 ohm, 0.05 ohm by 0.0003
            // ohm.
            QVERIFY2(std::fabs(measured - expected) < 2e-3 * std::fabs(expected) + 2e-4,
                     qPrintable(QStringLiteral("channel %1: %2 ohm, the ground gives %3 ohm")
                                    .arg(channel.key())
                                    .arg(measured)
                                    .arg(expected)));
        }
        // The closing set-up: receivers off and unswapped, switches reset.
        for (quint8 receiver = 7; receiver <= 21; ++receiver) {
            QVERIFY(!result.instrument->receiverOn(receiver));
            QVERIFY(!result.instrument->receiverSwapped(receiver));
        }
        QVERIFY(!result.instrument->relay(0, 0, 10));
        QVERIFY(!result.instrument->relay(0, 6, 55));
        QVERIFY(result.instrument->transmitterDischarged());
    }

    // A current receiver connected the wrong way round shows at the first
    // stacked values, after the third cycle, and ends the measurement.
    void reversedPolarity()
    {
        // instrument has already stored the true factors, so the negated one for receiver 7
        // replaces its entry. The current then comes out negative while the voltage stays
        // positive.
        const auto make = [] {
            auto reversed = instrument(HalfSpaceModel());
            Factors::instance()->addHardwareIdentifierFactor(7, -reversed->calibrationFactor(7));
            return reversed;
        };
        const Run result = run(make, task("0:10", "0:40", "0=0:14/0:16"));
        QVERIFY(result.finished);
        QCOMPARE(result.finalSignals, 1);
        QVERIFY(!result.reported);
        // The pattern demands a minus sign before the current and allows none before the voltage,
        // which proves that the current alone was reversed.
        const QRegularExpression text(QStringLiteral(
            "^Wrong transmitter connection\nEriThread::makeCycles, outputCurrent == -\\d+\\.\\d{3}, outputVoltage == "
            "\\d+\\.\\d, outputCurrent < 0.0f \\|\\| outputVoltage < 0.0f$"));
        QVERIFY2(text.match(result.error).hasMatch(), qPrintable(result.error));
        // Cycles 0, 1 and 2 were made: two positive and one negative, each count raised by the one
        // probe pulse in its direction.
        QCOMPARE(BusLog::framesOf(result.instrument->written(), Code::TAB).size(), 1 + 2);
        QCOMPARE(BusLog::framesOf(result.instrument->written(), Code::TBA).size(), 1 + 1);
    }

    // The transmitter falls silent during the cycles: the measurement ends
    // with the transport's text and nothing is reported.
    void faultDuringCycles()
    {
        const quint8 transmitter = Hardware::Transmitter::Property::HardwareIdentifier;
        bool faulted = false;
        // Called with the instrument while the task runs. The flag keeps the fault from being set
        // again on later calls.
        const auto silence = [&faulted, transmitter](SimulatedInstrument& running) {
            // The probes' pulse and those of cycles 0 and 2.
            if (!faulted && BusLog::framesOf(running.written(), Code::TAB).size() >= 3) {
                running.setReplyFault(0, transmitter, SimulatedInstrument::ReplyFault::Silent);
                faulted = true;
            }
        };
        const Run result = run(
            [&faulted] {
                // A newly built instrument has no fault yet, so the flag starts over with it; left
                // at true, it would keep silence from acting on that instrument.
                faulted = false;
                return instrument(HalfSpaceModel());
            },
            task("0:10", "0:40", "0=0:14/0:16"), {}, silence, [&faulted](const Run&) { return faulted; });
        // Without this a run that ended before the third TAB frame could be taken for the failure
        // wanted here.
        QVERIFY(faulted);
        QVERIFY(result.finished);
        QCOMPARE(result.finalSignals, 1);
        QVERIFY(!result.reported);
        QVERIFY2(result.error.startsWith(QStringLiteral("Can not receive frame\nThread::waitMessage, ")),
                 qPrintable(result.error));
        QVERIFY(result.error.contains(Hardware::DeviceInfo::longName(0, transmitter)));
    }

    void externalTransmitter_data()
    {
        QTest::addColumn<double>("outputVoltage");
        QTest::addColumn<double>("contact");
        QTest::addColumn<QString>("error"); // start of the text; empty: reported

        // The load is some 260 ohm in this row and 200 ohm in the next. Five times the voltage on
        // that smaller load gives about 25 x 1.3, or 32 times the power. The open circuit keeps
        // this row's voltage but has about 2 million ohm.
        QTest::newRow("within the limits") << 100000.0 << 100.0 << "";
        QTest::newRow("too high output power")
            << 500000.0 << 70.0 << "Too high output power\nEriThread::makeCycles, outputPower == ";
        QTest::newRow("open circuit") << 100000.0 << 1.0e6 << "Open circuit\nEriThread::makeCycles, resistance == ";
    }
    void externalTransmitter()
    {
        QFETCH(double, outputVoltage);
        QFETCH(double, contact);
        QFETCH(QString, error);
        // Moves the current switching from the transmitter module to the external one: the frames
        // expected below are TCAB, TCBA and TCStop.
        Settings::instance()->setTanrow(true);
        // Load: twice the contact and some 60 ohm of ground.
        const auto make = [contact, outputVoltage] {
            auto external = instrument(HalfSpaceModel(100.0, 1.0, contact, 0.5));
            external->setExternalTransmitterVoltage(outputVoltage);
            return external;
        };
        const Run result = run(make, task("0:10", "0:40", "0=0:14/0:16"));
        QVERIFY(result.finished);
        QCOMPARE(result.finalSignals, 1);
        if (error.isEmpty()) {
            QVERIFY2(result.reported, qPrintable(result.error));
            const int cycles = result.report.cycles();
            // There is no probe pulse to add here: 5 cycles give 3 TCAB, 2 TCBA and 5 TCStop
            // frames, one stop after each pulse.
            QCOMPARE(BusLog::framesOf(result.instrument->written(), Code::TCAB).size(), (cycles + 1) / 2);
            QCOMPARE(BusLog::framesOf(result.instrument->written(), Code::TCBA).size(), cycles / 2);
            QCOMPARE(BusLog::framesOf(result.instrument->written(), Code::TCStop).size(), cycles);
        } else {
            QVERIFY(!result.reported);
            QVERIFY2(result.error.startsWith(error), qPrintable(result.error));
            // Two positive pulses, cycles 0 and 2, mean that the limits are judged at the first
            // stacked value, as with the reversed polarity.
            QCOMPARE(BusLog::framesOf(result.instrument->written(), Code::TCAB).size(), 2);
            if (error.startsWith(QLatin1String("Open circuit")))
                QVERIFY(result.error.endsWith(QStringLiteral("\nA - B: 0:10 - 0:40")));
        }
        // The transmitter module takes no part.
        for (const quint8 command : {Code::TAB, Code::TBA, Code::TSet, Code::TDischarge})
            QCOMPARE(BusLog::framesOf(result.instrument->written(), command).size(), 0);
    }
};

// No display is needed, as the slots run under a QCoreApplication.
QTEST_GUILESS_MAIN(EriCyclesTest)
#include "tst_eri_cycles.moc"
