/*
 * Runs SpThread, the self-potential measurement, against a simulated instrument and checks which
 * tasks it refuses, what it writes to the bus and what it reports. Channel texts become an SpTask,
 * measure() runs it on a new instrument through a BusHarness, and the tests read the TaskRun
 * together with the instrument's logs. Hub count, sampling, ROff and factors sit in process-wide
 * singletons, so they must be set before the run, and init() restores defaults before each test.
 * The expected readings come from the same ground offsets the instrument is given.
 */
#include <QtTest>

#include "BusHarness.h"
#include "BusLog.h"
#include "EriScenario.h"
#include "Factors.h"
#include "HalfSpaceModel.h"
#include "Hardware.h"
#include "Hubs.h"
#include "NoteBook.h"
#include "Settings.h"
#include "SimulatedInstrument.h"
#include "SpReport.h"
#include "SpScenario.h"
#include "SpThread.h"
#include "Support.h"
#include "TaskRun.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using EriScenario::electrode;
using EriScenario::fastInstrument;

namespace {

namespace Code = BusLog::Code;
using BusLog::byteAt;
using BusLog::codeOf;

// The receiver of channel 0; channel n is read by the receiver n places higher.
constexpr quint8 FirstInput = Hardware::Receiver::InputVoltage::Property::HardwareIdentifiers[0];
// Half a count of the input receivers' default factor, and float rounding.
constexpr double Tolerance = 0.002;

// Every electrode of the line carries its own offset, in mV, some negative.
double offsetOf(const HubElectrode& electrode)
{
    // The first part runs from -11 to 11 and hub 1 adds 40, so its offsets (29 to 51) can't be
    // mistaken for hub 0's. Electrode 0:3 gives 21 - 11 = 10 and 0:8 gives 10 - 11 = -1, so a
    // channel with M at 0:3 and N at 0:8 must read 11 mV.
    return (electrode.electrode() * 7 % 23) - 11.0 + electrode.hub() * 40.0;
}

// Gives the electrodes of both hubs their offsets, also for runs with one hub, so that the same
// ground serves either case.
HalfSpaceModel selfPotentialGround()
{
    HalfSpaceModel model;
    for (quint8 hub = 0; hub < 2; ++hub) {
        for (quint8 relay = 0; relay < HalfSpaceModel::RelaysPerHub; ++relay)
            model.setSelfPotential(HubElectrode(hub, relay), offsetOf(HubElectrode(hub, relay)));
    }
    return model;
}

// The receivers that should be switched on and sample for these channels. A set, because the order
// in which they are addressed doesn't matter to the comparison.
QSet<quint8> channelReceivers(const MeasurementThread::Channels& channels)
{
    QSet<quint8> receivers;
    for (const quint8 channel : channels.keys())
        receivers.insert(quint8(FirstInput + channel));
    return receivers;
}

// The refusal text without running the thread.
class SpProbe : public SpThread
{
public:
    // No report handler or bus is needed, as the probe calls the validation directly and does not
    // start the thread.
    explicit SpProbe(const SpTask& task) : SpThread(task, nullptr) {}

    // An empty string means that the task was accepted; otherwise this is the text validateTask()
    // left in m_error.
    QString refusal()
    {
        // Emptied first, so a text from an earlier call can't be returned as this one's.
        m_error.clear();
        return validateTask() ? QString() : m_error;
    }
};

// Keeps the instrument beside the result, since the tests inspect its logs and relays after the
// harness and the thread are gone.
struct Outcome
{
    // Owned here, while the harness works on a plain pointer to it; the instrument must therefore
    // outlive the harness.
    std::unique_ptr<SimulatedInstrument> instrument;
    TaskRun run;
};

// A whole run on a fresh instrument. The reply limits are 15 ms and less:
// a run that a loaded machine broke with a reply time-out is made again, at
// most three times.
Outcome measure(const std::function<std::unique_ptr<SimulatedInstrument>()>& make, const SpTask& task)
{
    // The maker is called again for each attempt, so a repeated run starts with empty logs and
    // open relays instead of what the broken one left behind.
    Outcome outcome;
    // Has no end condition of its own: the third attempt returns whatever it brought, and so does
    // any earlier one that did not end with a reply time-out.
    for (int attempt = 1;; ++attempt) {
        // Replacing the pointer destroys the previous attempt's instrument. That attempt's harness
        // and thread are locals of the loop body and are already gone by then.
        outcome.instrument = make();
        BusHarness harness(outcome.instrument.get());
        SpThread thread(task, nullptr);
        outcome.run = TaskRun::run(harness, thread);
        // Other errors return at once, so a test that expects a failure sees the first run's text
        // and not that of a repetition.
        if (attempt == 3 || !EriScenario::replyTimeout(outcome.run.error))
            return outcome;
        qWarning("%s", qPrintable(QStringLiteral("Run again after a reply time-out: ") + outcome.run.error));
    }
}

// Micro-seconds from the frame written just before the receivers' start to
// the start itself.
qint64 gapBeforeStart(const QList<QCanBusFrame>& written)
{
    // Begins with the second frame, as a start needs a predecessor. Without such a start the
    // result is -1, which callers must check before they compare it with a limit.
    for (int i = 1; i < written.size(); ++i) {
        // Seconds and micro-seconds are joined before subtracting, so a gap across a full second
        // comes out right: 5 s 10 us less 4 s 999990 us is 20.
        if (codeOf(written.at(i)) == Code::RStart)
            return written.at(i).timeStamp().seconds() * 1000000 + written.at(i).timeStamp().microSeconds()
                - (written.at(i - 1).timeStamp().seconds() * 1000000 + written.at(i - 1).timeStamp().microSeconds());
    }
    return -1;
}

} // namespace

// The tests share nothing through members; what they have in common is the state of the
// singletons, set anew for each row.
class SpTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Runs before each data row, so hub counts, sample numbers and rates set by one row do not
        // reach the next.
        EriScenario::restoreDefaults();
        Support::instance()->setROff(false);
    }

    // A channel is written as channel=M/N with hub:relay for each electrode, and several channels
    // are separated by blanks. Besides the refusals themselves, the rows fix the order of the
    // checks, since a task with two mistakes is refused for the first one found.
    void validation_data()
    {
        QTest::addColumn<int>("hubs");
        QTest::addColumn<QString>("channels");
        QTest::addColumn<QString>("diagnostic"); // empty: accepted

        QTest::newRow("accepted") << 1 << "0=0:20/0:21" << "";
        QTest::newRow("no channel") << 1 << "" << "channelsMnHubsElectrodes.isEmpty()";
        QTest::newRow("channel 13") << 1 << "0=0:20/0:21 13=0:30/0:31"
                                    << "channel == 13, channel >= Hardware::Receiver::InputVoltage::Property::Channels";
        QTest::newRow("M's hub") << 1 << "4=1:3/0:21" << "channel == 4, mHub == 1, !Assistant::validateHub(mHub)";
        // The resistivity task would name N's hub first.
        QTest::newRow("M's relay before N's hub") << 1 << "4=0:70/1:21"
                                                  << "channel == 4, mElectrode == 70, !Assistant::validateSwitchRelay(mElectrode)";
        // Both hub 2 and relay 71 are wrong here; the text must name the hub.
        QTest::newRow("N's hub before N's relay") << 1 << "4=0:3/2:71"
                                                  << "channel == 4, nHub == 2, !Assistant::validateHub(nHub)";
        QTest::newRow("N's relay") << 1 << "4=0:3/0:71"
                                   << "channel == 4, nElectrode == 71, !Assistant::validateSwitchRelay(nElectrode)";
        QTest::newRow("M equals N") << 1 << "4=0:7/0:7" << "channel == 4, mElectrode == 7, mElectrode == nElectrode";
        // Accepted by the resistivity task: only the very same electrode clashes there.
        QTest::newRow("one relay on two hubs") << 2 << "0=0:5/1:5"
                                               << "channel == 0, mElectrode == 5, mElectrode == nElectrode";
        // The partner of the row above: on two hubs the channel is accepted as soon as the relay
        // numbers differ.
        QTest::newRow("two relays on two hubs") << 2 << "0=0:5/1:6" << "";
        // Electrodes a resistivity task keeps for A and B are free here.
        QTest::newRow("relays 0 and 1") << 1 << "0=0:0/0:1" << "";
        // Channels 0 and 1 already break the chain, 0:4 against 0:5, yet the text names channel 5:
        // the electrodes of all channels are checked before neighbours are compared.
        QTest::newRow("every channel before the chain") << 1 << "0=0:3/0:4 1=0:5/0:6 5=0:10/1:10"
                                                        << "channel == 5, nHub == 1, !Assistant::validateHub(nHub)";
        // An odd channel shares its M with the N of the channel before it and its N with the M of
        // the channel after it, so 0:4 on the left must equal the M of channel 1.
        QTest::newRow("broken chain on the left") << 1 << "0=0:3/0:4 1=0:5/0:6"
                                                  << "channel == 1, leftN == 0:4, channelM == 0:5, leftN != channelM";
        QTest::newRow("broken chain on the right") << 2 << "1=0:3/0:4 2=1:5/0:6"
                                                   << "channel == 1, rightM == 1:5, channelN == 0:4, rightM != channelN";
        // Without neighbours there is nothing to chain to, so the odd channel may take its
        // electrodes freely.
        QTest::newRow("odd channel alone") << 1 << "1=0:3/0:4" << "";
    }
    void validation()
    {
        QFETCH(int, hubs);
        QFETCH(QString, channels);
        QFETCH(QString, diagnostic);
        // Set before the probe validates, because the same hub number is valid or not depending on
        // this count.
        Hubs::instance()->setHubs(quint8(hubs));
        SpProbe thread(SpScenario::task(channels));
        const QString refusal = thread.refusal();
        if (diagnostic.isEmpty())
            QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        else
            QCOMPARE(refusal, QStringLiteral("Invalid task\nSpThread::validateTask, ") + diagnostic);
    }

    // A refused task reaches no module and ends with its refusal only.
    void refusedTaskSendsNothing()
    {
        // Watches for frames written despite the refusal; the run still goes through the harness,
        // so its end is signalled as for a real run.
        SimulatedInstrument instrument;
        BusHarness harness(&instrument);
        SpThread thread(SpScenario::task(QStringLiteral("0=0:5/0:5")), nullptr);
        const TaskRun run = TaskRun::run(harness, thread);
        QVERIFY(run.ended);
        // One final signal and no report: a caller waiting for the end hears of it once, with the
        // refusal as the error.
        QCOMPARE(run.finalSignals, 1);
        QVERIFY(!run.reported);
        QCOMPARE(run.error, QStringLiteral("Invalid task\nSpThread::validateTask, channel == 0, mElectrode == 5, "
                                           "mElectrode == nElectrode"));
        QVERIFY(instrument.written().isEmpty());
    }

    void supplyChecksNameTheTask_data()
    {
        QTest::addColumn<int>("hub");
        QTest::addColumn<QString>("error");

        // On hub 0 the low external voltage alone is named, by checkHead; on a further hub
        // checkHub names both voltages, since there the refusal requires both to be low.
        QTest::newRow("hub 0") << 0
                               << "Low external supply voltage\nSpThread::checkHead, extSupplyVoltage == 10000, "
                                  "extSupplyVoltage < Hardware::SupplyManager::Property::MinSupplyVoltage";
        QTest::newRow("further hub")
            << 1
            << "Low external supply voltage\nSpThread::checkHub, hub == 1, extSupplyVoltage == 10000, "
               "intSupplyVoltage == 10000, extSupplyVoltage < Hardware::SupplyManager::Property::MinSupplyVoltage && "
               "intSupplyVoltage < Hardware::SupplyManager::Property::MinSupplyVoltage";
    }
    void supplyChecksNameTheTask()
    {
        QFETCH(int, hub);
        QFETCH(QString, error);
        // Two hubs in both rows, so the rows differ only in which hub has the low supply.
        Hubs::instance()->setHubs(2);
        const Outcome outcome = measure(
            [hub] {
                auto instrument = fastInstrument(2, selfPotentialGround());
                // Both voltages are set to 10000, as the condition for the further hub would not
                // hold with only one of them low.
                instrument->setSupply(quint8(hub), 10000, 10000);
                return instrument;
            },
            SpScenario::task(QStringLiteral("0=0:3/1:4")));
        QCOMPARE(outcome.run.error, error);
        QVERIFY(!outcome.run.reported);
        // The check ends the run: no receiver is touched.
        for (const QCanBusFrame& frame : outcome.instrument->written())
            QVERIFY(codeOf(frame) != Code::RSet);
    }

    // The switching lines read as hub.block and then row.relay, so "cfg 0.3 1.8" connects relay 8
    // to row 1 through block 3 of hub 0. "off" has a row alone, "swap" a receiver and its state,
    // and "apply" a hub.
    void measurement_data()
    {
        QTest::addColumn<int>("hubs");
        QTest::addColumn<QString>("channels");
        QTest::addColumn<bool>("rOff");
        QTest::addColumn<QStringList>("switching"); // without the set-up's unswapping

        QTest::newRow("even channel, M below N")
            << 1 << "0=0:3/0:8" << false << QStringList{"cfg 0.3 1.3", "cfg 0.3 1.8", "apply 0"};
        // M lies above N, so the channel's receiver is swapped: channel 4 is read by receiver 13,
        // hence "swap 13 1".
        QTest::newRow("even channel, M above N, receivers with ROff")
            << 1 << "4=0:40/0:12" << true << QStringList{"cfg 0.5 3.40", "cfg 0.3 3.12", "swap 13 1", "apply 0"};
        QTest::newRow("odd channel alone")
            << 1 << "1=0:20/0:30" << false << QStringList{"cfg 0.4 1.20", "cfg 0.4 2.30", "apply 0"};
        // Three channels name six electrode ends, but four relays are enough: channel 1 uses the
        // 0:4 and 0:20 that its neighbours have already connected.
        QTest::newRow("chain of channels")
            << 1 << "0=0:3/0:4 1=0:4/0:20 2=0:20/0:60" << true
            << QStringList{"cfg 0.3 1.3", "cfg 0.3 1.4", "cfg 0.4 2.20", "cfg 0.6 2.60", "apply 0"};
        QTest::newRow("channel across hubs")
            << 2 << "0=0:5/1:6" << false
            << QStringList{"cfg 0.3 1.5", "cfg 1.3 1.6", "off 0.6 1", "off 1.3 1", "apply 0", "apply 1"};
        // M's hub comes first whatever its number: block 6 on the hub of M and block 3 on the hub
        // of N are taken off the row, the reverse of the hubs in the row above.
        QTest::newRow("channel across hubs, M on hub 1")
            << 2 << "2=1:50/0:51" << true
            << QStringList{"cfg 1.6 2.50", "cfg 0.6 2.51", "off 1.6 2", "off 0.3 2", "apply 0", "apply 1"};
    }
    // A whole run: the channels read their self-potential, only their
    // receivers sample, and nothing drives a current.
    void measurement()
    {
        QFETCH(int, hubs);
        QFETCH(QString, channels);
        QFETCH(bool, rOff);
        QFETCH(QStringList, switching);
        Hubs::instance()->setHubs(quint8(hubs));
        Support::instance()->setROff(rOff);
        // Seven samples, which show up again as 0007 in the start command, in the report and in
        // the frames sent by each receiver.
        Settings::instance()->setSelfPotentialSamples(7);
        // Parsed from the same text as the task, so the expected receivers and offsets follow the
        // row without being written out again.
        const MeasurementThread::Channels mn = EriScenario::channels(channels);
        const QSet<quint8> receivers = channelReceivers(mn);

        const Outcome outcome = measure([hubs] { return fastInstrument(hubs, selfPotentialGround()); },
                                        SpScenario::task(channels, 31));
        QVERIFY2(outcome.run.reported, qPrintable(outcome.run.error));
        QCOMPARE(outcome.run.finalSignals, 1);
        const SpReport report = outcome.run.report<SpReport>();
        QCOMPARE(report.identifier(), 31u);
        QCOMPARE(int(report.samples()), 7);
        QCOMPARE(report.channelsInputVoltageSamples().keys(), mn.keys());
        for (auto channel = mn.cbegin(); channel != mn.cend(); ++channel) {
            // A channel reads M less N, so exchanging the electrodes would turn the sign. For M at
            // 1:50 and N at 0:51 that is 34 less 1, or 33 mV.
            const double expected = offsetOf(channel.value().first) - offsetOf(channel.value().second);
            const QVector<float> samples = report.channelsInputVoltageSamples().value(channel.key());
            QCOMPARE(samples.size(), 7);
            for (const float sample : samples)
                QVERIFY2(std::abs(sample - expected) <= Tolerance,
                         qPrintable(QStringLiteral("channel %1: %2 for %3").arg(channel.key()).arg(sample).arg(expected)));
        }

        const SimulatedInstrument& instrument = *outcome.instrument;
        QVERIFY(instrument.protocolErrors().isEmpty());
        QSet<quint8> switchedOn;
        int starts = 0;
        for (const QCanBusFrame& frame : instrument.written()) {
            // Splits a frame identifier into hub and module: 103 is module 3 of hub 1. Broadcast
            // frames don't name a module and must be judged by their code.
            const quint32 hub = frame.frameId() / Hardware::Hubs::FrameIdStep;
            const quint32 module = frame.frameId() % Hardware::Hubs::FrameIdStep;
            const quint8 code = codeOf(frame);
            // The transmitter and its controller are only asked whether they answer.
            if (hub == 0 && (module == Hardware::Transmitter::Property::HardwareIdentifier
                             || module == Hardware::TransmitterController::Property::HardwareIdentifier))
                QVERIFY2(code == Code::Ping, qPrintable(frame.toString()));
            // Gathers the receivers told to switch on; commands that switch one off carry another
            // value and are passed over.
            if (code == Code::RSet && byteAt(frame, 2) == 1)
                switchedOn.insert(quint8(module));
            // Byte 2 is the row. Row 0 is the one that carries A and B in a resistivity
            // measurement, so a self-potential run must leave it alone.
            if ((code == Code::SCfg || code == Code::SOff) && module >= 3 && module <= 6)
                QVERIFY2(byteAt(frame, 2) != 0, qPrintable(frame.toString()));
            if (code == Code::RStart) {
                // Counted so that the samples are known to come from a single start and not from
                // several shorter ones.
                ++starts;
                QCOMPARE(frame.payload(), QByteArray::fromHex("430007"));
            }
            // Only receivers that can take ROff are sent it.
            if (code == Code::ROff)
                QVERIFY(rOff);
        }
        QCOMPARE(switchedOn, receivers);
        QCOMPARE(starts, 1);
        // Counts the samples by receiver. A receiver left on by mistake would add a key here even
        // if no command in the log had named it.
        QHash<quint8, int> samplesSent;
        for (const QCanBusFrame& frame : instrument.sent()) {
            if (codeOf(frame) == Code::RSample)
                ++samplesSent[quint8(frame.frameId())];
        }
        QCOMPARE(QSet<quint8>(samplesSent.keyBegin(), samplesSent.keyEnd()), receivers);
        for (const int count : samplesSent)
            QCOMPARE(count, 7);

        // Lines that end in " 0" after "swap" are the set-up clearing the receivers and are
        // dropped, so the rows list just the switching the channels call for. The order of what
        // remains is checked too.
        QStringList switched = BusLog::switching(instrument.written());
        switched.erase(std::remove_if(switched.begin(), switched.end(),
                                      [](const QString& line) {
                                          return line.startsWith(QLatin1String("swap")) && line.endsWith(QLatin1String(" 0"));
                                      }),
                       switched.end());
        QCOMPARE(switched, switching);
        // A sound run must leave no note for the user either, not only no error.
        QVERIFY(NoteBook::instance()->note().isEmpty());

        // The closing set-up leaves every receiver off and every relay open.
        for (quint8 receiver = 7; receiver <= 21; ++receiver)
            QVERIFY2(!instrument.receiverOn(receiver), qPrintable(QString::number(receiver)));
        for (quint8 hub = 0; hub < hubs; ++hub) {
            for (int row = 0; row < SimulatedInstrument::Rows; ++row) {
                // Blocks 3 and 6 are the two that take row-offs, as the rows across hubs show, so
                // these are the ones that must be restored.
                QVERIFY(!instrument.rowOff(hub, 3, row) && !instrument.rowOff(hub, 6, row));
                for (int relay = 0; relay < SimulatedInstrument::Relays; ++relay)
                    QVERIFY(!instrument.relay(hub, row, relay));
            }
        }
    }

    // Receivers that take ROff get 10 ms to settle after it is lifted;
    // others are started at once.
    void rOffWait_data()
    {
        QTest::addColumn<bool>("rOff");
        QTest::newRow("receivers with ROff") << true;
        QTest::newRow("receivers without ROff") << false;
    }
    void rOffWait()
    {
        QFETCH(bool, rOff);
        Support::instance()->setROff(rOff);
        // Two chained channels, so more than one receiver is prepared before the start and the gap
        // is measured from the last of them.
        const SpTask task = SpScenario::task(QStringLiteral("0=0:3/0:4 1=0:4/0:9"));
        // A wait only lengthens the gap, so one run shows it; a gap below
        // 10 ms in any of three runs shows there is none, whatever the load.
        qint64 shortest = -1;
        // With ROff one run is enough. Without it up to three are made, and the loop stops at the
        // first gap below 10000 us: gaps of 12000 and then 400 end it after two runs.
        for (int run = 0; run < (rOff ? 1 : 3) && (shortest < 0 || shortest >= 10000); ++run) {
            const Outcome outcome = measure([] { return fastInstrument(1, selfPotentialGround()); }, task);
            QVERIFY2(outcome.run.reported, qPrintable(outcome.run.error));
            const QList<QCanBusFrame> written = outcome.instrument->written();
            const qint64 gap = gapBeforeStart(written);
            // Must hold before the gap is used, as -1 for a missing start would otherwise pass as
            // a very short gap.
            QVERIFY(gap >= 0);
            // The negative starting value means no run yet, so the first gap is taken as it is and
            // not compared with -1.
            shortest = shortest < 0 ? gap : std::min(shortest, gap);
            // The last command before the start switches a channel receiver on.
            for (int i = 0; i < written.size(); ++i) {
                if (codeOf(written.at(i)) == Code::RStart) {
                    // With ROff the last command lifts it with a 0, and the wait follows that;
                    // without it the last command is the one that switches a receiver on with a 1.
                    QCOMPARE(codeOf(written.at(i - 1)), rOff ? Code::ROff : Code::RSet);
                    QCOMPARE(byteAt(written.at(i - 1), 2), quint8(rOff ? 0 : 1));
                }
            }
        }
        if (rOff)
            QVERIFY2(shortest >= 10000, qPrintable(QString::number(shortest)));
        else
            QVERIFY2(shortest < 10000, qPrintable(QString::number(shortest)));
    }

    // The samples of one start are taken one sampling period apart: a
    // drifting electrode moves its channel by drift x period per sample,
    // while a steady channel beside it keeps its offset.
    void drift_data()
    {
        // The period is given as the exact 50 / 3 ms, since a rounded 16.7 would shift the
        // expected step.
        QTest::addColumn<bool>("sixty");
        QTest::addColumn<double>("period"); // ms

        QTest::newRow("fifty samples per second") << false << 20.0;
        QTest::newRow("sixty samples per second") << true << 50.0 / 3.0;
    }
    void drift()
    {
        QFETCH(bool, sixty);
        QFETCH(double, period);
        Settings::instance()->setSixtySamplesPerSecond(sixty);
        // Six samples give five steps to check.
        Settings::instance()->setSelfPotentialSamples(6);
        const double drift = 250.0; // mV per second
        // Only three electrodes have a potential: channel 0 reads 40 - (-2) = 42 mV throughout,
        // while channel 2 has its drifting electrode as N.
        HalfSpaceModel ground;
        ground.setSelfPotential(electrode(QStringLiteral("0:3")), 40.0);
        ground.setSelfPotential(electrode(QStringLiteral("0:4")), -2.0);
        ground.setSelfPotential(electrode(QStringLiteral("0:12")), 5.0, drift);

        const Outcome outcome = measure(
            [&ground] {
                auto instrument = std::make_unique<SimulatedInstrument>(1, ground);
                EriScenario::useFactorsOf(*instrument);
                return instrument;
            },
            SpScenario::task(QStringLiteral("0=0:3/0:4 2=0:10/0:12")));
        QVERIFY2(outcome.run.reported, qPrintable(outcome.run.error));
        const SpReport report = outcome.run.report<SpReport>();
        const QVector<float> steady = report.channelsInputVoltageSamples().value(0);
        const QVector<float> drifting = report.channelsInputVoltageSamples().value(2);
        QCOMPARE(steady.size(), 6);
        QCOMPARE(drifting.size(), 6);
        for (const float sample : steady)
            QVERIFY2(std::abs(sample - 42.0) <= Tolerance, qPrintable(QString::number(sample)));
        // M has no potential of its own: the channel falls as N rises.
        for (int k = 1; k < drifting.size(); ++k) {
            // Differences are checked rather than the readings themselves, because the level
            // depends on how long the run took to reach the start, while the step depends only on
            // the period.
            const double step = double(drifting[k]) - double(drifting[k - 1]);
            // At 20 ms a step is -250 * 20 / 1000 = -5 mV, at 50 / 3 ms about -4.17 mV. The
            // tolerance is doubled because both samples of a step carry their own rounding.
            QVERIFY2(std::abs(step + drift * period / 1000.0) <= 2 * Tolerance,
                     qPrintable(QStringLiteral("sample %1: step %2").arg(k).arg(step)));
        }
    }

    // A reading that cannot be converted fails the run: no report, and the
    // closing set-up is skipped, the recovery is left to clean up.
    void failedSamplingLeavesTheRecoveryToCleanUp()
    {
        const Outcome outcome = measure(
            [] {
                auto instrument = fastInstrument(1, selfPotentialGround());
                // Done inside the maker, so a repeated attempt starts with the same gap in the
                // factors.
                Factors::instance()->clearHardwareIdentifiersFactors();
                for (quint8 receiver = 7; receiver <= 21; ++receiver) {
                    // Receiver 10 reads channel 1, so its samples have no factor to be converted
                    // with, while those of channel 0 on receiver 9 do.
                    if (receiver != 10)
                        Factors::instance()->addHardwareIdentifierFactor(receiver, instrument->calibrationFactor(receiver));
                }
                return instrument;
            },
            SpScenario::task(QStringLiteral("0=0:3/0:4 1=0:4/0:9")));
        QVERIFY(outcome.run.ended);
        QCOMPARE(outcome.run.finalSignals, 1);
        QVERIFY(!outcome.run.reported);
        // Only the beginning is compared: the kind of error matters here, not the details behind
        // it.
        QVERIFY2(outcome.run.error.startsWith(QStringLiteral("Initialization error\n")), qPrintable(outcome.run.error));
        // Both channel receivers are still on and relay 3 is still on row 1, the M of channel 0.
        // After a closing set-up, as measurement() checks, they would be off and open.
        QVERIFY(outcome.instrument->receiverOn(9));
        QVERIFY(outcome.instrument->receiverOn(10));
        QVERIFY(outcome.instrument->relay(0, 1, 3));
    }
};

// The runs need an event loop for the bus and the thread's signals, but no GUI.
QTEST_GUILESS_MAIN(SpTest)
#include "tst_sp.moc"
