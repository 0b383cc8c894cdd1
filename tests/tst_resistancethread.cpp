/*
 * Runs ResistanceThread against simulated instruments and judges both its result and the frames
 * written to the bus. The thread switches an electrode together with its neighbours, pair by pair,
 * and reports the smallest resistance. neighbourPairs is first checked against fixed lists and
 * then supplies the expected switching order for later cases. Hubs, Settings and NoteBook are
 * shared by the whole process, so a case has to set what it needs before its run starts.
 */
#include <QtTest>

#include "BusLog.h"
#include "EriScenario.h"
#include "GroundScenario.h"
#include "HalfSpaceModel.h"
#include "Hardware.h"
#include "Hubs.h"
#include "LossyInstrument.h"
#include "NoteBook.h"
#include "ResistanceReport.h"
#include "ResistanceThread.h"
#include "Settings.h"
#include "SimulatedInstrument.h"

#include <limits>

using namespace GroundScenario;
using BusLog::voltageIndices;
using EriScenario::fastInstrument;

namespace {

constexpr quint8 Transmitter = Hardware::Transmitter::Property::HardwareIdentifier;
// The identifiers are used as frame ids, which is how the frames of one unit are picked out of the
// written list.
constexpr quint8 Controller = Hardware::TransmitterController::Property::HardwareIdentifier;

using Pairs = ResistanceThread::Pairs;

// The task is captured by copy, so the returned factory does not depend on the temporary that the
// callers pass in.
std::function<std::unique_ptr<UsualThread>()> worker(const ResistanceTask& task)
{
    return [task] { return std::make_unique<ResistanceThread>(task, nullptr); };
}

// The configurations of row 0 that measuring the pairs on one hub writes.
QStringList pairSwitching(quint8 hub, const Pairs& pairs)
{
    // Two entries per pair, in the order of switching: hub 1 with the pair {29, 30} gives "1.0.29"
    // and "1.0.30".
    QStringList result;
    for (const auto& pair : pairs)
        result << QStringLiteral("%1.0.%2").arg(hub).arg(pair.first) << QStringLiteral("%1.0.%2").arg(hub).arg(pair.second);
    return result;
}

} // namespace

class TestResistanceThread : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row too, so a hub count or setting from one row does not
    // reach the next.
    void init() { EriScenario::restoreDefaults(); }
    void cleanupTestCase() { EriScenario::restoreDefaults(); }

    void neighbourPairs_data()
    {
        // Each pair has its lower relay first, and the order of the pairs counts as well, since
        // the lists are compared whole.
        QTest::addColumn<int>("electrode");
        QTest::addColumn<Pairs>("pairs");
        // The blocks are 1 to 15, 16 to 32, 33 to 49 and 50 to 64. Relay 0 is paired with both
        // ends of each, which makes eight pairs.
        QTest::newRow("first relay: the block ends, never 65")
            << 0 << Pairs{{0, 1}, {0, 15}, {0, 16}, {0, 32}, {0, 33}, {0, 49}, {0, 50}, {0, 64}};
        QTest::newRow("last relay: the block ends, never 0")
            << 65 << Pairs{{1, 65}, {15, 65}, {16, 65}, {32, 65}, {33, 65}, {49, 65}, {50, 65}, {64, 65}};
        // Relay 0 is not taken as a neighbour of 1, nor 65 of 64. The second partner is therefore
        // two relays away on the inner side: 3 for 1, and 62 for 64.
        QTest::newRow("beside the first") << 1 << Pairs{{1, 2}, {1, 3}};
        QTest::newRow("beside the last") << 64 << Pairs{{63, 64}, {62, 64}};
        QTest::newRow("inner") << 30 << Pairs{{29, 30}, {30, 31}};
        // Block borders matter to relays 0 and 65 alone: 16 begins a block and is still paired
        // with 15.
        QTest::newRow("across a block border") << 16 << Pairs{{15, 16}, {16, 17}};
    }

    void neighbourPairs()
    {
        QFETCH(int, electrode);
        QFETCH(Pairs, pairs);
        QCOMPARE(ResistanceThread::neighbourPairs(quint8(electrode)), pairs);
    }

    void refused_data()
    {
        QTest::addColumn<int>("hubs");
        QTest::addColumn<int>("hub");
        QTest::addColumn<int>("electrode");
        QTest::addColumn<QString>("diagnostic");
        // Hubs count from 0, so with one hub configured, hub 1 is already out of range.
        QTest::newRow("hub beyond the count") << 1 << 1 << 5 << "hub == 1, !Assistant::validateHub(hub)";
        QTest::newRow("relay 66") << 1 << 0 << 66 << "electrode == 66, !Assistant::validateSwitchRelay(electrode)";
        // Both values are out of range here, and only the hub may be named.
        QTest::newRow("hub checked first") << 2 << 3 << 200 << "hub == 3, !Assistant::validateHub(hub)";
    }

    void refused()
    {
        QFETCH(int, hubs);
        QFETCH(int, hub);
        QFETCH(int, electrode);
        QFETCH(QString, diagnostic);
        // The configured count decides, not the instrument: that one is built for two hubs, yet
        // hub 1 is refused while the count is 1.
        Hubs::instance()->setHubs(quint8(hubs));
        const Run run = GroundScenario::run([] { return fastInstrument(2, HalfSpaceModel()); },
                                            worker(resistanceTask(quint8(hub), quint8(electrode))));
        QVERIFY(run.task.ended);
        QCOMPARE(run.task.finalSignals, 1);
        QCOMPARE(run.task.error, QStringLiteral("Invalid task\nResistanceThread::validateTask, ") + diagnostic);
        // The refusal comes before any traffic; not even a ping is written.
        QVERIFY(run.instrument->written().isEmpty());
    }

    // The smallest pair resistance wins, wherever it stands in the list.
    void minimumOverPairs_data()
    {
        QTest::addColumn<int>("hub");
        QTest::addColumn<int>("electrode");
        QTest::addColumn<int>("closest"); // partner moved next to the electrode, -1 for none
        // The moved partner sits at different places in the list: 64 is the eighth pair of relay
        // 0, 33 the fifth, and 16 the third pair of relay 65. Keeping only the first or the last
        // reading would not satisfy all the rows.
        QTest::newRow("first relay, last partner closest") << 0 << 0 << 64;
        QTest::newRow("first relay, middle partner closest") << 0 << 0 << 33;
        QTest::newRow("inner relay, as laid") << 0 << 30 << -1;
        QTest::newRow("inner relay, upper partner closest") << 0 << 30 << 31;
        QTest::newRow("second hub, last relay") << 1 << 65 << 16;
    }

    void minimumOverPairs()
    {
        QFETCH(int, hub);
        QFETCH(int, electrode);
        QFETCH(int, closest);
        Hubs::instance()->setHubs(2);
        const HubElectrode e{quint8(hub), quint8(electrode)};
        HalfSpaceModel model;
        // The partner is moved before the model is used, so the expected value and the instrument
        // rest on the same layout.
        if (closest >= 0)
            model.setPosition(HubElectrode(quint8(hub), quint8(closest)), model.position(e) + 0.3);
        const Pairs pairs = ResistanceThread::neighbourPairs(quint8(electrode));
        // Starts at the largest double so that the first pair replaces it. The minimum is worked
        // out from the model, not assumed to belong to the moved partner.
        double expected = std::numeric_limits<double>::max();
        for (const auto& pair : pairs)
            expected = std::min(expected, model.loadResistance(HubElectrode(quint8(hub), pair.first),
                                                               HubElectrode(quint8(hub), pair.second)));

        const Run run = GroundScenario::run([&] { return fastInstrument(2, model); },
                                            worker(resistanceTask(quint8(hub), quint8(electrode))));
        QVERIFY2(run.task.reported, qPrintable(run.task.error));
        QCOMPARE(run.task.finalSignals, 1);
        const ResistanceReport report = run.task.report<ResistanceReport>();
        QCOMPARE(report.identifier(), 9u);
        // Counts are whole: a few parts in a million.
        QVERIFY2(qAbs(report.resistance() - expected) < expected * 1e-4,
                 qPrintable(QStringLiteral("%1 vs %2").arg(report.resistance()).arg(expected)));

        const QList<QCanBusFrame> written = run.instrument->written();
        // The shared electrode is configured anew for each pair: relay 30 on hub 0 gives 0.0.29,
        // 0.0.30, 0.0.30, 0.0.31.
        QCOMPARE(configured(written), pairSwitching(quint8(hub), pairs));
        // One test pulse pair per pair at the lowest index, each half
        // discharged; nothing left switched or driving.
        const QList<quint8> transmitter = commands(written, Transmitter);
        // For relay 0 with its eight pairs this means 8 TAB, 8 TBA and 16 TDischarge.
        QCOMPARE(transmitter.count(Hardware::Transmitter::Command::TAB), pairs.size());
        QCOMPARE(transmitter.count(Hardware::Transmitter::Command::TBA), pairs.size());
        QCOMPARE(transmitter.count(Hardware::Transmitter::Command::TDischarge), 2 * pairs.size());
        QCOMPARE(voltageIndices(written), QList<int>{Hardware::Transmitter::Property::MinVoltageIndex});
        QCOMPARE(run.instrument->transmitterPolarity(), 0);
        QVERIFY(run.instrument->transmitterDischarged());
        for (int relay = 0; relay < SimulatedInstrument::Relays; ++relay)
            QVERIFY(!run.instrument->relay(quint8(hub), 0, relay));
        // Receivers 7 and 8 are still on when the run has ended; 9 and 21 must be off.
        QVERIFY(run.instrument->receiverOn(7) && run.instrument->receiverOn(8));
        QVERIFY(!run.instrument->receiverOn(9) && !run.instrument->receiverOn(21));
    }

    // The readings of every pair pinned: what the ratio makes of them.
    void readings_data()
    {
        QTest::addColumn<float>("current");
        QTest::addColumn<float>("voltage");
        QTest::addColumn<float>("resistance");
        QTest::addColumn<QString>("error");
        // 8000 / 16 = 500. The next two rows flip one sign each and must give the same positive
        // value.
        QTest::newRow("ratio") << 16.0f << 8000.0f << 500.0f << "";
        QTest::newRow("negative current, same magnitude") << -16.0f << 8000.0f << 500.0f << "";
        QTest::newRow("negative voltage, same magnitude") << 16.0f << -8000.0f << 500.0f << "";
        // One sufficient reading of the two is enough: here a current of 8 carries a voltage of
        // only 10, and in the next row 6000 carries a current of 0.
        QTest::newRow("current alone is enough") << 8.0f << 10.0f << 1.25f << "";
        // A current of 0 cannot be divided by; the result is the largest float, a finite number.
        QTest::newRow("no current difference: largest float")
            << 0.0f << 6000.0f << std::numeric_limits<float>::max() << "";
        // Neither reading is sufficient, so the run ends with an error instead of reporting 3000 /
        // 4.5. The resistance column is not read in this row.
        QTest::newRow("too small")
            << 4.5f << 3000.0f << 0.0f
            << "Transmitter does not work\nResistanceThread::run, outputCurrent == 4.500, outputVoltage == 3000.0, "
               "!Assistant::validateOutputCurrentVoltage(outputCurrent, outputVoltage)";
    }

    void readings()
    {
        QFETCH(float, current);
        QFETCH(float, voltage);
        QFETCH(float, resistance);
        QFETCH(QString, error);
        // The readings are pinned, so both pairs of relay 30 give the same ratio and the minimum
        // equals it.
        const Run run = GroundScenario::run(
            [&] { return pinnedInstrument(1, 400.0, Hardware::Transmitter::Property::MinVoltageIndex, current, voltage); },
            worker(resistanceTask(0, 30)));
        QCOMPARE(run.task.finalSignals, 1);
        QCOMPARE(run.task.error, error);
        const int pulses = commands(run.instrument->written(), Transmitter).count(Hardware::Transmitter::Command::TAB);
        if (error.isEmpty()) {
            QCOMPARE(run.task.report<ResistanceReport>().resistance(), resistance);
            QCOMPARE(pulses, 2);
        } else {
            // The first pair ends the run; the second is never switched.
            QVERIFY(!run.task.reported);
            QCOMPARE(pulses, 1);
            QCOMPARE(configured(run.instrument->written()), pairSwitching(0, {{29, 30}}));
        }
    }

    void noteNamesThePair_data()
    {
        QTest::addColumn<int>("hubs");
        QTest::addColumn<int>("hub");
        QTest::addColumn<QString>("note");
        // The note shows hubs counted from 1 but relays as they are: hub 3, relay 7 becomes 4:7.
        // With one hub the number is left out.
        QTest::newRow("one hub: relays alone") << 1 << 0 << "A - B: 7 - 8";
        QTest::newRow("two hubs: hub numbers too") << 2 << 0 << "A - B: 1:7 - 1:8";
        QTest::newRow("four hubs, the last") << 4 << 3 << "A - B: 4:7 - 4:8";
    }

    void noteNamesThePair()
    {
        QFETCH(int, hubs);
        QFETCH(int, hub);
        QFETCH(QString, note);
        Hubs::instance()->setHubs(quint8(hubs));
        // An old note is put in place first, so the final check shows that the run replaced it.
        NoteBook::instance()->setNote(QStringLiteral("from before"));
        const Run run = GroundScenario::run([&] { return fastInstrument(hubs, HalfSpaceModel()); },
                                            worker(resistanceTask(quint8(hub), 7)));
        QVERIFY2(run.task.reported, qPrintable(run.task.error));
        // The pairs of relay 7 are {6, 7} and {7, 8}; the note left at the end names the last one
        // measured.
        QCOMPARE(NoteBook::instance()->note(), note);
    }

    void lowSupplyBeforeAnyReceiver()
    {
        const Run run = GroundScenario::run(
            [] {
                auto instrument = fastInstrument(1, HalfSpaceModel());
                // The 10000 comes back in the diagnostic as extSupplyVoltage, which checkHead
                // finds below the minimum.
                instrument->setSupply(0, 10000, 12000);
                return instrument;
            },
            worker(resistanceTask(0, 3)));
        QCOMPARE(run.task.error, QStringLiteral("Low external supply voltage\nResistanceThread::checkHead, "
                                                "extSupplyVoltage == 10000, extSupplyVoltage < "
                                                "Hardware::SupplyManager::Property::MinSupplyVoltage"));
        // The supply manager's queries and the pings, nothing else.
        const QList<QCanBusFrame> written = run.instrument->written();
        // Without this check the loop below would pass on an empty list.
        QVERIFY(!written.isEmpty());
        // The first payload byte is the command. Frames to the supply manager may carry any
        // command, frames to other units only a ping.
        for (const QCanBusFrame& frame : written)
            QVERIFY2(frame.frameId() == Hardware::SupplyManager::Property::HardwareIdentifier
                         || quint8(frame.payload().at(0)) == Hardware::General::Command::Ping,
                     qPrintable(frame.toString()));
    }

    // A pair that fails after others were measured ends the run with its
    // error: no minimum of the pairs before it, no pair after it.
    void laterPairFails()
    {
        const Run run = GroundScenario::run(
            [] {
                auto instrument = std::make_unique<LossyInstrument>(1, HalfSpaceModel());
                EriScenario::prepareFast(*instrument);
                // The third pair's positive pulse never reaches the transmitter.
                instrument->loseCommand(0, Transmitter, Hardware::Transmitter::Command::TAB, 2);
                return instrument;
            },
            worker(resistanceTask(0, 0)));
        QCOMPARE(run.task.finalSignals, 1);
        QVERIFY(!run.task.reported);
        // The transmitter must be named as the unit whose frame is missing; the rest of the text
        // is left open.
        QVERIFY2(run.task.error.startsWith(QStringLiteral("Can not receive frame\n"))
                     && run.task.error.contains(QStringLiteral("\n[1] Transmitter [0x00000001|")),
                 qPrintable(run.task.error));
        const QList<QCanBusFrame> written = run.instrument->written();
        // Three pairs are configured although two were measured, because switching comes before
        // the pulse.
        QCOMPARE(configured(written), pairSwitching(0, ResistanceThread::neighbourPairs(0).mid(0, 3)));
        // The lost positive half stops the third pair before its negative one, so only the first
        // two pairs have a TBA.
        QCOMPARE(commands(written, Transmitter).count(Hardware::Transmitter::Command::TBA), 2);
        // The note is set before the pair is measured, so after the failure it names the pair that
        // failed.
        QCOMPARE(NoteBook::instance()->note(), QStringLiteral("A - B: 0 - 16"));
    }

    // The external transmitter is never used here: the controller is only
    // set off, and the pulses are the transmitter's own.
    void externalTransmitterSetIgnored()
    {
        // Has to be set before the run, so that the thread works with the external transmitter
        // enabled in the settings.
        Settings::instance()->setTanrow(true);
        const Run run = GroundScenario::run([] { return fastInstrument(1, HalfSpaceModel()); },
                                            worker(resistanceTask(0, 0)));
        QVERIFY2(run.task.reported, qPrintable(run.task.error));
        const QList<QCanBusFrame> written = run.instrument->written();
        const QList<quint8> controller = commands(written, Controller);
        // One ping and one set command, in this order, are all the controller may receive.
        QCOMPARE(controller, (QList<quint8>{Hardware::General::Command::Ping,
                                            Hardware::TransmitterController::Command::TCSet}));
        for (const QCanBusFrame& frame : written)
            if (frame.frameId() == Controller && quint8(frame.payload().at(0)) != Hardware::General::Command::Ping)
                QCOMPARE(frame.payload().mid(2), QByteArray(1, '\0'));
        // One TAB for each of the eight pairs of relay 0, sent to the transmitter itself.
        QCOMPARE(commands(written, Transmitter).count(Hardware::Transmitter::Command::TAB), 8);
        QVERIFY(!run.instrument->controllerOn());
    }
};

QTEST_GUILESS_MAIN(TestResistanceThread)
#include "tst_resistancethread.moc"
