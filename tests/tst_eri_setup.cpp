/*
 * Checks how an ERI task is prepared on a simulated instrument: the task's validation, the supply
 * check, the relay switching and the choice of the transmitter's voltage index. Most tests are
 * table driven, each _data slot filling the rows that the slot of the same name fetches.
 * Validation is called directly on a thread, while the later steps go through run(), which takes a
 * factory for the instrument, a task and the step to call, and hands back the outcome, the error
 * and the instrument with the frames written to it. Hub count, settings, calibration factors and
 * the note live in shared singletons, so defaults are restored before each row and a test sets its
 * own values before it runs a step.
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

#include <cmath>

using namespace EriScenario;

namespace {

using BusLog::byteAt;
using BusLog::voltageIndices;

// A ground of no resistivity: the transmitter sees the two contacts only.
HalfSpaceModel load(double ohm)
{
    // The resistance is split evenly over the two contacts, so load(100.0) puts 50 ohm at each and
    // the transmitter sees 100 ohm in all.
    return HalfSpaceModel(0.0, 1.0, ohm / 2.0, 0.05);
}

// An instrument whose current receiver reads an offset on top of the
// output current, idle or pulsing: the receivers' start goes to the
// voltage receiver alone and the current samples are made here.
class OffsetInstrument : public SimulatedInstrument
{
public:
    // The offset is in mA, like the output current it is added to.
    OffsetInstrument(const HalfSpaceModel& model, double offsetMa) : SimulatedInstrument(1, model), m_offset(offsetMa)
    {
        setFastSampling(true);
    }

    // Frames that start the receivers are handled here and all others go to the base class
    // unchanged.
    bool writeFrame(const QCanBusFrame& frame) override
    {
        const int samples = startedSamples(frame);
        // A negative count marks a frame that starts no samples.
        if (samples < 0)
            return SimulatedInstrument::writeFrame(frame);
        // Readdressing a copy to the voltage receiver lets the base class produce the voltage
        // samples as usual. Passing on the original frame as well would bring a second set of
        // current samples, without the offset.
        QCanBusFrame voltageOnly = frame;
        voltageOnly.setFrameId(Hardware::Receiver::OutputVoltage::Property::HardwareIdentifier);
        if (!SimulatedInstrument::writeFrame(voltageOnly))
            return false;
        // The receiver reads half the current; the server doubles it back.
        const qint32 count = qint32(std::lround((outputCurrent() + m_offset) / 2.0 / calibrationFactor(7)));
        // As many current samples are sent as the start frame asked for, all with the same count.
        // With no output current and an offset of 30 mA, that count is 15 mA divided by the factor
        // of identifier 7.
        sendSamples(Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier, count, samples);
        return true;
    }

private:
    double m_offset;
};

} // namespace

class EriSetupTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Qt Test calls init() before each data row too, so a hub count, setting or factor changed
        // by one row does not leak into the next.
        restoreDefaults();
    }

    // Electrodes are written hub:relay and channels as channel=M/N, separated by spaces. The
    // diagnostic is the tail of the expected message, including the values it prints, so a change
    // in the wording or order of the checks shows up here. Rows with two faults pin down which
    // check comes first.
    void validation_data()
    {
        QTest::addColumn<int>("hubs");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("channels");
        QTest::addColumn<bool>("passAb");
        QTest::addColumn<int>("maximumStackings");
        QTest::addColumn<QString>("diagnostic"); // empty: accepted

        // Relays 20 and 21 stay clear of the A and B used in these rows, so the channel cannot be
        // what gets a task refused.
        const QString ok = QStringLiteral("0=0:20/0:21");
        QTest::newRow("accepted") << 1 << "0:1" << "0:2" << ok << false << 5 << "";
        // Hubs count from 0, so with one hub in use hub 1 is already out of range.
        QTest::newRow("A's hub") << 1 << "1:1" << "0:2" << ok << false << 5
                                 << "aHub == 1, !Assistant::validateHub(aHub)";
        // Relay 70 of A is invalid as well, but the message names B's hub: both hubs are checked
        // before either relay.
        QTest::newRow("B's hub before A's relay") << 1 << "0:70" << "2:2" << ok << false << 5
                                                  << "bHub == 2, !Assistant::validateHub(bHub)";
        QTest::newRow("A's relay") << 1 << "0:66" << "0:2" << ok << false << 5
                                   << "aElectrode == 66, !Assistant::validateSwitchRelay(aElectrode)";
        QTest::newRow("B's relay") << 1 << "0:1" << "0:70" << ok << false << 5
                                   << "bElectrode == 70, !Assistant::validateSwitchRelay(bElectrode)";
        // Equality falls under the same >= comparison as A above B, so one condition covers both
        // rows.
        QTest::newRow("A equals B") << 1 << "0:5" << "0:5" << ok << false << 5
                                    << "aHub == 0, aElectrode == 5, bElectrode == 5, aHub == bHub && aElectrode >= bElectrode";
        QTest::newRow("A above B on one hub") << 1 << "0:5" << "0:4" << ok << false << 5
                                              << "aHub == 0, aElectrode == 5, bElectrode == 4, aHub == bHub && aElectrode >= bElectrode";
        // The order of A and B matters on a shared hub only. Here A's relay 5 is above B's relay
        // 4, but the hubs differ.
        QTest::newRow("A above B across hubs") << 2 << "1:5" << "0:4" << ok << false << 5 << "";
        QTest::newRow("no channel") << 1 << "0:1" << "0:2" << "" << false << 5
                                    << "channelsMnHubsElectrodes.isEmpty()";
        // The valid channel 0 in front shows that the check goes on past the first channel.
        QTest::newRow("channel 13") << 1 << "0:1" << "0:2" << "0=0:20/0:21 13=0:30/0:31" << false << 5
                                    << "channel == 13, channel >= Hardware::Receiver::InputVoltage::Property::Channels";
        QTest::newRow("M's hub") << 1 << "0:1" << "0:2" << "4=1:70/0:21" << false << 5
                                 << "channel == 4, mHub == 1, !Assistant::validateHub(mHub)";
        // The same order as for A and B: N's hub is reported although M's relay 70 is invalid too.
        QTest::newRow("N's hub before M's relay") << 1 << "0:1" << "0:2" << "4=0:70/1:21" << false << 5
                                                  << "channel == 4, nHub == 1, !Assistant::validateHub(nHub)";
        QTest::newRow("M's relay") << 1 << "0:1" << "0:2" << "4=0:70/0:71" << false << 5
                                   << "channel == 4, mElectrode == 70, !Assistant::validateSwitchRelay(mElectrode)";
        QTest::newRow("N's relay") << 1 << "0:1" << "0:2" << "4=0:7/0:71" << false << 5
                                   << "channel == 4, nElectrode == 71, !Assistant::validateSwitchRelay(nElectrode)";
        QTest::newRow("M equals N") << 1 << "0:1" << "0:2" << "4=0:7/0:7" << false << 5
                                    << "channel == 4, mHub == 0, mElectrode == 7, mHub == nHub && mElectrode == nElectrode";
        // Relay 7 appears twice, but on hubs 0 and 1, which makes two different electrodes.
        QTest::newRow("M equals N's relay on another hub") << 2 << "0:1" << "0:2" << "4=0:7/1:7" << false << 5 << "";
        QTest::newRow("M equals A") << 1 << "0:1" << "0:2" << "4=0:1/0:7" << false << 5
                                    << "channel == 4, mHub == 0, mElectrode == 1, mHub == aHub && mElectrode == aElectrode";
        // Leaving the A-B relays alone does not lift the rule that M must differ from A.
        QTest::newRow("M equals A, A-B untouched") << 1 << "0:1" << "0:2" << "4=0:1/0:7" << true << 5
                                                   << "channel == 4, mHub == 0, mElectrode == 1, mHub == aHub && mElectrode == aElectrode";
        QTest::newRow("M equals B") << 1 << "0:1" << "0:2" << "4=0:2/0:7" << false << 5
                                    << "channel == 4, mHub == 0, mElectrode == 2, mHub == bHub && mElectrode == bElectrode";
        QTest::newRow("M on B's relay of another hub") << 2 << "0:1" << "0:2" << "4=1:2/0:7" << false << 5 << "";
        QTest::newRow("N equals A") << 1 << "0:1" << "0:2" << "4=0:7/0:1" << false << 5
                                    << "channel == 4, nHub == 0, nElectrode == 1, nHub == aHub && nElectrode == aElectrode";
        QTest::newRow("N equals B") << 1 << "0:1" << "0:2" << "4=0:7/0:2" << false << 5
                                    << "channel == 4, nHub == 0, nElectrode == 2, nHub == bHub && nElectrode == bElectrode";
        // Channels 0 and 1 do not join up either, since 0:4 is not 0:5, yet the bad relay of
        // channel 5 is reported. The relays of all channels are therefore checked before the chain
        // is.
        QTest::newRow("later relay before earlier chain")
            << 1 << "0:1" << "0:2" << "0=0:3/0:4 1=0:5/0:6 5=0:10/0:70" << false << 5
            << "channel == 5, nElectrode == 70, !Assistant::validateSwitchRelay(nElectrode)";
        // Neighbouring channels must share an electrode: N of one is M of the next. This row and
        // the one below both report channel 1, first against channel 0 on its left, then against
        // channel 2 on its right.
        QTest::newRow("broken chain on the left") << 1 << "0:1" << "0:2" << "0=0:3/0:4 1=0:5/0:6" << false << 5
                                                  << "channel == 1, leftN == 0:4, channelM == 0:5, leftN != channelM";
        QTest::newRow("broken chain on the right") << 1 << "0:1" << "0:2" << "1=0:3/0:4 2=0:5/0:6" << false << 5
                                                   << "channel == 1, rightM == 0:5, channelN == 0:4, rightM != channelN";
        // Hub and relay are compared together, so 1:4 meeting 1:4 is a sound link even though each
        // channel spans two hubs.
        QTest::newRow("chain across hubs") << 2 << "0:1" << "0:2" << "0=0:3/1:4 1=1:4/0:6" << false << 5 << "";
        // With neither neighbour present there is nothing to join up with, so an odd channel may
        // stand alone.
        QTest::newRow("odd channel alone") << 1 << "0:1" << "0:2" << "1=0:3/0:4" << false << 5 << "";
        // 253 is the highest count accepted. The next two rows take the remaining values that fit
        // in a quint8.
        QTest::newRow("253 stackings") << 1 << "0:1" << "0:2" << ok << false << 253 << "";
        QTest::newRow("254 stackings") << 1 << "0:1" << "0:2" << ok << false << 254
                                       << "maximumStackings == 254, maximumStackings > 253";
        QTest::newRow("255 stackings") << 1 << "0:1" << "0:2" << ok << false << 255
                                       << "maximumStackings == 255, maximumStackings > 253";
    }
    void validation()
    {
        QFETCH(int, hubs);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, channels);
        QFETCH(bool, passAb);
        QFETCH(int, maximumStackings);
        QFETCH(QString, diagnostic);
        Hubs::instance()->setHubs(quint8(hubs));
        Settings::instance()->setMaximumStackings(quint8(maximumStackings));

        // The thread is not started and there is no instrument: validate() is called on the test's
        // own thread.
        EriStepThread thread(task(a, b, channels, passAb));
        QString error;
        const bool valid = thread.validate(error);
        if (diagnostic.isEmpty()) {
            QVERIFY2(valid, qPrintable(error));
            QVERIFY(error.isEmpty());
        } else {
            QVERIFY(!valid);
            // The title and function name are the same for all refusals, so the rows carry only
            // what follows them.
            QCOMPARE(error, QStringLiteral("Invalid task\nEriThread::validateTask, ") + diagnostic);
        }
    }

    // A refused task reaches no module and ends with its refusal only.
    void refusedTaskSendsNothing()
    {
        SimulatedInstrument instrument;
        BusHarness harness(&instrument);
        EriStepThread thread(task("0:5", "0:4", "0=0:20/0:21"));
        // run() returns true here although the task is refused, so its result says nothing about
        // success. reported() and error() tell that.
        QVERIFY(harness.run(&thread));
        QCOMPARE(thread.finalSignals(), 1);
        QVERIFY(!thread.reported());
        QCOMPARE(thread.error(), QStringLiteral("Invalid task\nEriThread::validateTask, aHub == 0, aElectrode == 5, "
                                                "bElectrode == 4, aHub == bHub && aElectrode >= bElectrode"));
        QVERIFY(instrument.written().isEmpty());
    }

    // The hub column picks the hub whose supply is altered. Hub 0 needs both supplies at the
    // minimum and the breaker closed, while a further hub gets by with one good supply and its
    // breaker is ignored.
    void supplyChecks_data()
    {
        QTest::addColumn<int>("hubs");
        QTest::addColumn<int>("hub");
        QTest::addColumn<int>("external");
        QTest::addColumn<int>("internal");
        QTest::addColumn<bool>("breaker");
        QTest::addColumn<QString>("error"); // empty: passes

        // The comparison is a strict less-than, so 11000 passes where 10999 in the next row fails.
        QTest::newRow("exactly the minimum") << 1 << 0 << 11000 << 11000 << true << "";
        QTest::newRow("low external") << 1 << 0 << 10999 << 12000 << true
                                      << "Low external supply voltage\nEriThread::checkHead, extSupplyVoltage == 10999, "
                                         "extSupplyVoltage < Hardware::SupplyManager::Property::MinSupplyVoltage";
        QTest::newRow("low internal") << 1 << 0 << 12000 << 10500 << true
                                      << "Low internal supply voltage\nEriThread::checkHead, intSupplyVoltage == 10500, "
                                         "intSupplyVoltage < Hardware::SupplyManager::Property::MinSupplyVoltage";
        QTest::newRow("breaker tripped") << 1 << 0 << 12000 << 12000 << false
                                         << "Circuit breaker tripped\nEriThread::checkHead, !circuitBreaker";
        QTest::newRow("further hub, one good supply") << 2 << 1 << 10000 << 12000 << true << "";
        QTest::newRow("further hub, breaker not looked at") << 2 << 1 << 12000 << 12000 << false << "";
        // The message comes from checkHub instead of checkHead and prints both voltages, since it
        // takes both being low to fail.
        QTest::newRow("further hub, both low")
            << 2 << 1 << 10000 << 10999 << true
            << "Low external supply voltage\nEriThread::checkHub, hub == 1, extSupplyVoltage == 10000, "
               "intSupplyVoltage == 10999, extSupplyVoltage < Hardware::SupplyManager::Property::MinSupplyVoltage && "
               "intSupplyVoltage < Hardware::SupplyManager::Property::MinSupplyVoltage";
    }
    void supplyChecks()
    {
        QFETCH(int, hubs);
        QFETCH(int, hub);
        QFETCH(int, external);
        QFETCH(int, internal);
        QFETCH(bool, breaker);
        QFETCH(QString, error);
        Hubs::instance()->setHubs(quint8(hubs));
        const Run result = run(
            [&] {
                auto instrument = std::make_unique<SimulatedInstrument>(hubs, HalfSpaceModel());
                // Set inside the factory, so the supply is in place before the step can ask for
                // it.
                instrument->setSupply(quint8(hub), quint16(external), quint16(internal), breaker);
                return instrument;
            },
            task("0:1", "0:2", "0=0:3/0:4"), [](EriStepThread& t) { return t.makeCheck(); });
        QCOMPARE(result.error, error);
        QCOMPARE(result.outcome, error.isEmpty());
        // Holds for the failing rows as well: hub 0 is charging whether or not the check passed.
        QVERIFY(result.instrument->charging(0));
    }

    void electrodeSwitching_data()
    {
        QTest::addColumn<int>("hubs");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("passAb");
        QTest::addColumn<QString>("channels");
        QTest::addColumn<QStringList>("frames");

        QTest::newRow("odd channel alone")
            << 1 << "0:1" << "0:2" << false << "3=0:10/0:12"
            << QStringList{"cfg 0.3 0.1", "cfg 0.3 0.2", "cfg 0.3 2.10", "cfg 0.3 3.12", "apply 0"};
        QTest::newRow("even channel, M above N")
            << 1 << "0:1" << "0:2" << false << "0=0:10/0:4"
            << QStringList{"cfg 0.3 0.1", "cfg 0.3 0.2", "cfg 0.3 1.10", "cfg 0.3 1.4", "swap 9 1", "apply 0"};
        // When a pair spans two hubs, the first electrode's hub gets an "off" on module 6 and the
        // second one's on module 3, for the line in question. Both hubs then get an "apply".
        QTest::newRow("channel across hubs")
            << 2 << "0:1" << "0:2" << false << "0=0:5/1:40"
            << QStringList{"cfg 0.3 0.1", "cfg 0.3 0.2", "cfg 0.3 1.5", "cfg 1.5 1.40", "off 0.6 1", "off 1.3 1",
                           "apply 0", "apply 1"};
        // An electrode shared by two channels is switched once: 0:4 and 0:20 each appear in a
        // single frame, so three channels need four relays.
        QTest::newRow("chain of channels")
            << 1 << "0:1" << "0:2" << false << "0=0:3/0:4 1=0:4/0:20 2=0:20/0:60"
            << QStringList{"cfg 0.3 0.1", "cfg 0.3 0.2", "cfg 0.3 1.3", "cfg 0.3 1.4", "cfg 0.4 2.20", "cfg 0.6 2.60",
                           "apply 0"};
        QTest::newRow("channels 1 and 3 without 2")
            << 1 << "0:1" << "0:2" << false << "1=0:3/0:9 3=0:5/0:6"
            << QStringList{"cfg 0.3 0.1", "cfg 0.3 0.2", "cfg 0.3 1.3", "cfg 0.3 2.9", "cfg 0.3 2.5", "swap 11 1",
                           "cfg 0.3 3.6", "apply 0"};
        QTest::newRow("A and B across hubs")
            << 2 << "1:5" << "0:4" << false << "0=0:10/0:11"
            << QStringList{"cfg 1.3 0.5", "cfg 0.3 0.4", "off 1.6 0", "off 0.3 0", "cfg 0.3 1.10", "cfg 0.3 1.11",
                           "apply 0", "apply 1"};
        // Hub 1 has no relay to switch here but is still sent its "apply".
        QTest::newRow("A and B untouched")
            << 2 << "1:5" << "0:4" << true << "0=0:10/0:11"
            << QStringList{"cfg 0.3 1.10", "cfg 0.3 1.11", "apply 0", "apply 1"};
    }
    void electrodeSwitching()
    {
        QFETCH(int, hubs);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, passAb);
        QFETCH(QString, channels);
        QFETCH(QStringList, frames);
        Hubs::instance()->setHubs(quint8(hubs));
        const Run result = run([hubs] { return std::make_unique<SimulatedInstrument>(hubs, HalfSpaceModel()); },
                               task(a, b, channels, passAb), [](EriStepThread& t) { return t.makeSwRx(); });
        QVERIFY2(result.outcome, qPrintable(result.error));
        QCOMPARE(BusLog::switching(result.instrument->written()), frames);
        QVERIFY(result.instrument->protocolErrors().isEmpty());
        // Also with A and B left alone the note names them.
        const HubElectrode ea = electrode(a);
        const HubElectrode eb = electrode(b);
        QCOMPARE(NoteBook::instance()->note(), QStringLiteral("A - B: %1:%2 - %3:%4")
                                                   .arg(ea.hub())
                                                   .arg(ea.electrode())
                                                   .arg(eb.hub())
                                                   .arg(eb.electrode()));
    }

    // Voltages are in mV, so an index is voltage / 500000 * 2047, kept between 51 and 2047. Power
    // is in mV times mA: 2.0e8 is 200 W.
    void voltageChoice_data()
    {
        QTest::addColumn<float>("outputVoltage");
        QTest::addColumn<float>("power");
        QTest::addColumn<double>("load");
        QTest::addColumn<int>("index");

        QTest::newRow("default voltage, lower clamp") << 100.0f << 2.0e8f << 100.0 << 51;
        // 12800 / 500000 * 2047 is 52.4, which gives 52.
        QTest::newRow("just above the clamp") << 12800.0f << 2.0e8f << 1000.0 << 52;
        // Index 74 is about 18 V, or 1.8 A through 10 ohm. The power limit alone would allow 44.7
        // V, index 183, so here the current decides.
        QTest::newRow("current cap") << 100000.0f << 2.0e8f << 10.0 << 74;
        // 200 W in 100 ohm is reached at 141.4 V, which gives index 579.
        QTest::newRow("current then power cap") << 500000.0f << 2.0e8f << 100.0 << 579;
        // The square root of 200 W times 1000 ohm is 447.2 V, or 1830.9 as an index, hence 1831.
        QTest::newRow("power cap") << 500000.0f << 2.0e8f << 1000.0 << 1831;
        // 1 W in 1000 ohm is reached at 31.6 V, which gives index 129.
        QTest::newRow("low power limit") << 500000.0f << 1.0e6f << 1000.0 << 129;
        // 200 W in 2000 ohm would need 632 V, so the power limit does not bite at 500 V.
        QTest::newRow("full voltage") << 500000.0f << 2.0e8f << 2000.0 << 2047;
        QTest::newRow("upper clamp") << 600000.0f << 2.0e8f << 10000.0 << 2047;
    }
    void voltageChoice()
    {
        QFETCH(float, outputVoltage);
        QFETCH(float, power);
        QFETCH(double, load);
        QFETCH(int, index);
        Settings::instance()->setOutputVoltage(outputVoltage);
        Settings::instance()->setMaximumOutputPower(power);
        quint16 chosen = 0;
        // The local variable load hides the helper of that name, hence ::load. The relays are
        // switched first, so the probe pulse has electrodes to go through.
        const Run result = run([load] { return fastInstrument(1, ::load(load)); }, task("0:1", "0:2", "0=0:3/0:4"),
                               [&chosen](EriStepThread& t) { return t.makeSwRx() && t.makeTxSet(chosen); });
        QVERIFY2(result.outcome, qPrintable(result.error));
        QCOMPARE(int(chosen), index);
        // The probes at the lowest index, then the chosen one.
        QCOMPARE(voltageIndices(result.instrument->written()), (QList<int>{51, index}));
        QCOMPARE(int(result.instrument->voltageIndex()), index);
        // Once the index is set the transmitter must be at rest, discharged and with no polarity,
        // not still pulsing from the probe.
        QVERIFY(result.instrument->transmitterDischarged());
        QCOMPARE(result.instrument->transmitterPolarity(), 0);
    }

    void probeFailures_data()
    {
        QTest::addColumn<double>("load");
        QTest::addColumn<double>("voltage"); // what the voltage receiver reports, mV
        QTest::addColumn<QString>("error");  // empty: passes

        // The voltage at index 51, about 12457 mV. A load of probe / 3.0 therefore draws 3 mA, and
        // one of probe / 0.1 draws 0.1 mA.
        const double probe = 51.0 / 2047.0 * 500000.0;
        QTest::newRow("transmitter does not work")
            << probe / 3.0 << 4000.0
            << "Transmitter does not work\nEriThread::makeTxSet, testOutputCurrent == 3.000, testOutputVoltage == 4000.0, "
               "!Assistant::validateOutputCurrentVoltage(outputCurrent, outputVoltage)";
        // The same 3 mA as above: only the higher voltage reading turns the refusal into a pass.
        QTest::newRow("enough voltage") << probe / 3.0 << 6000.0 << "";
        // The resistance comes from the two readings, 20000 mV over 0.1 mA, and not from the
        // simulated load of about 124573 ohm. The note with A and B is added to the message.
        QTest::newRow("open circuit")
            << probe / 0.1 << 20000.0
            << "Open circuit\nEriThread::makeVoltageIndex, resistance == 200000, resistance > "
               "Hardware::Transmitter::Limit::MaxResistance\nA - B: 0:1 - 0:2";
    }
    void probeFailures()
    {
        QFETCH(double, load);
        QFETCH(double, voltage);
        QFETCH(QString, error);
        // The voltage receiver made to read `voltage` at the probe index.
        const double probe = 51.0 / 2047.0 * 500000.0;
        const auto make = [load, voltage, probe] {
            auto instrument = fastInstrument(1, ::load(load));
            // The simulated voltage is left as it is and the factor that turns counts into mV is
            // scaled instead. For a wanted 4000 mV it becomes about 0.32 times the instrument's
            // own.
            Factors::instance()->addHardwareIdentifierFactor(8, float(instrument->calibrationFactor(8) * voltage / probe));
            return instrument;
        };
        quint16 chosen = 0;
        const Run result = run(make, task("0:1", "0:2", "0=0:3/0:4"),
                               [&chosen](EriStepThread& t) { return t.makeSwRx() && t.makeTxSet(chosen); });
        QCOMPARE(result.error, error);
        QCOMPARE(result.outcome, error.isEmpty());
        // A failed probe sends no voltage index beyond the probes' own.
        QCOMPARE(voltageIndices(result.instrument->written()), result.outcome ? (QList<int>{51, 51}) : (QList<int>{51}));
    }

    // The idle reading is the current receiver's offset: the probe current
    // is measured from it, so the offset changes nothing.
    void idleCurrentOffset()
    {
        Settings::instance()->setOutputVoltage(500000.0f);
        const auto make = [] {
            auto instrument = std::make_unique<OffsetInstrument>(load(100.0), 30.0);
            useFactorsOf(*instrument);
            // Handed over as a pointer to the base class, like the other factories' instruments.
            // writeFrame() is virtual, so frames still reach the override.
            return std::unique_ptr<SimulatedInstrument>(std::move(instrument));
        };
        quint16 chosen = 0;
        const Run result = run(make, task("0:1", "0:2", "0=0:3/0:4"),
                               [&chosen](EriStepThread& t) { return t.makeSwRx() && t.makeTxSet(chosen); });
        QVERIFY2(result.outcome, qPrintable(result.error));
        // The same index as for 100 ohm without an offset. Had the 30 mA been counted in, the
        // probe's 125 mA would read as 155 mA, the load as about 81 ohm, and the index would come
        // out near 520.
        QCOMPARE(int(chosen), 579);
    }

    // The external transmitter: only the pulse source is selected, no probe
    // pulse is made and the caller's index stays as it was.
    void externalTransmitterSetUp()
    {
        Settings::instance()->setTanrow(true);
        // An arbitrary value, so that any write to it by makeTxSet() shows.
        quint16 index = 1234;
        const Run result = run([] { return fastInstrument(1, HalfSpaceModel()); }, task("0:1", "0:2", "0=0:3/0:4"),
                               [&index](EriStepThread& t) { return t.makeTxSet(index); });
        QVERIFY2(result.outcome, qPrintable(result.error));
        QCOMPARE(int(index), 1234);
        QStringList commands;
        // Each frame becomes "identifier:first byte in hex.third byte", with -1 where the payload
        // has no third byte.
        for (const QCanBusFrame& frame : result.instrument->written())
            commands << QStringLiteral("%1:%2.%3").arg(frame.frameId()).arg(byteAt(frame, 0), 2, 16, QLatin1Char('0'))
                            .arg(frame.payload().size() > 2 ? byteAt(frame, 2) : -1);
        // Sorted because the order of these frames does not matter here, only which ones were
        // sent.
        commands.sort();
        // The list is complete, so a frame for a voltage index or a probe pulse would show up as
        // an extra entry.
        QCOMPARE(commands, (QStringList{"2:50.1", "7:40.1", "8:40.1"}));
        QVERIFY(result.instrument->controllerOn());
    }
};

QTEST_GUILESS_MAIN(EriSetupTest)
#include "tst_eri_setup.moc"
