#include <QtTest>

#include "BusLog.h"
#include "EriScenario.h"
#include "Hardware.h"
#include "LabBench.h"
#include "LabReport.h"
#include "LossyInstrument.h"
#include "Settings.h"
#include "SteppedLoad.h"

using BusLog::milliseconds;
using LabScenario::Fields;

namespace {

namespace Rx = Hardware::Receiver;
namespace Tx = Hardware::Transmitter;
namespace Tc = Hardware::TransmitterController;

Fields pulseTest(qint32 test, bool positive, quint16 pulse, quint16 cycles)
{
    Fields fields;
    fields.test = test;
    fields.positive = positive;
    fields.pulse = pulse;
    fields.pause = 25;
    fields.cycles = cycles;
    fields.voltageIndex = Tx::Property::MaxVoltageIndex;
    return fields;
}

int framesTo(const QList<QCanBusFrame>& frames, quint32 frameId)
{
    int count = 0;
    for (const QCanBusFrame& frame : frames)
        count += frame.frameId() == frameId;
    return count;
}

// The pulse commands, the sample starts and the stops in the order written.
QList<quint8> pulseTrain(const QList<QCanBusFrame>& frames, const QSet<quint8>& codes)
{
    QList<quint8> train;
    for (const QCanBusFrame& frame : frames) {
        if (codes.contains(BusLog::codeOf(frame)))
            train.append(BusLog::codeOf(frame));
    }
    return train;
}

// Each pulse lasts at least its on time before its sample starts, and
// each stop waits the pause before the next pulse: lower bounds, since a
// loaded machine makes every gap longer, never shorter. The on time takes
// the sampling period off the pulse, so the shortest start of the run must
// come before the whole pulse has passed.
void compareGaps(const QList<QCanBusFrame>& frames, const QSet<quint8>& pulses, quint8 stop, double onTime,
                 double pulse, double pause)
{
    double pulseAt = -1.0;
    double stopAt = -1.0;
    double shortest = -1.0;
    for (const QCanBusFrame& frame : frames) {
        const quint8 code = BusLog::codeOf(frame);
        if (pulses.contains(code)) {
            if (stopAt >= 0.0)
                QVERIFY2(milliseconds(frame) - stopAt >= pause,
                         qPrintable(QString::number(milliseconds(frame) - stopAt)));
            pulseAt = milliseconds(frame);
        } else if (code == Rx::Command::RStart && pulseAt >= 0.0) {
            const double gap = milliseconds(frame) - pulseAt;
            QVERIFY2(gap >= onTime, qPrintable(QString::number(gap)));
            shortest = shortest < 0.0 ? gap : qMin(shortest, gap);
        } else if (code == stop) {
            stopAt = milliseconds(frame);
        }
    }
    QVERIFY(shortest >= 0.0);
    QVERIFY2(shortest < pulse, qPrintable(QString::number(shortest)));
}

} // namespace

class LabTransmitterTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { EriScenario::restoreDefaults(); }
    void cleanup() { EriScenario::restoreDefaults(); }

    void pulses_data()
    {
        QTest::addColumn<int>("test");
        QTest::addColumn<bool>("positive");
        QTest::addColumn<int>("cycles");
        QTest::addColumn<int>("pulse");
        QTest::addColumn<bool>("sixty");
        QTest::addColumn<bool>("tanrow");
        QTest::addColumn<int>("onTime");
        QTest::addColumn<QString>("text");

        // The controller drives 20000 mV into 200 ohm.
        const QString controller = QStringLiteral(
            "Output current: 100.000 mA\nOutput voltage: 20.000 V  \nOutput power: 2.000 W\nResistance: 200.000 Ohm");
        // The transmitter drives 500000 mV into 5000 ohm.
        const QString transmitter = QStringLiteral("Output current: 100.000 mA\nOutput voltage: 500.000 V  \n"
                                                   "Output power: 50.000 W\nResistance: 5000.000 Ohm");
        const int tc = LabTask::SystemTransmitterControllerTest;
        const int tx = LabTask::SystemTransmitterTest;
        QTest::newRow("controller, positive first") << tc << true << 1 << 40 << false << false << 20 << controller;
        QTest::newRow("controller, negative first") << tc << false << 3 << 40 << false << false << 20 << controller;
        QTest::newRow("controller, sixty per second") << tc << true << 2 << 40 << true << false << 24 << controller;
        QTest::newRow("transmitter, positive first") << tx << true << 2 << 100 << false << false << 80 << transmitter;
        QTest::newRow("transmitter, negative first") << tx << false << 1 << 40 << false << false << 20 << transmitter;
        QTest::newRow("transmitter, sixty per second") << tx << false << 1 << 100 << true << false << 84 << transmitter;
        // The test drives the transmitter itself, whatever the setting holds.
        QTest::newRow("transmitter, external transmitter set")
            << tx << true << 2 << 40 << false << true << 20 << transmitter;
    }

    // Pulse pairs of alternating polarity; the readings during the positive
    // pulse minus those during the negative one, whichever came first.
    void pulses()
    {
        QFETCH(int, test);
        QFETCH(bool, positive);
        QFETCH(int, cycles);
        QFETCH(int, pulse);
        QFETCH(bool, sixty);
        QFETCH(bool, tanrow);
        QFETCH(int, onTime);
        QFETCH(QString, text);

        Settings::instance()->setSixtySamplesPerSecond(sixty);
        Settings::instance()->setTanrow(tanrow);
        SimulatedInstrument instrument(1, HalfSpaceModel());
        EriScenario::prepareFast(instrument);
        const bool controller = test == LabTask::SystemTransmitterControllerTest;
        instrument.setExternalTransmitterVoltage(20000.0);
        instrument.setOutputLoad(controller ? 200.0 : 5000.0);

        const TaskRun run = LabBench::run(instrument, pulseTest(test, positive, quint16(pulse), quint16(cycles)));
        QVERIFY2(run.reported, qPrintable(run.error));
        const LabReport report = run.report<LabReport>();
        QCOMPARE(report.text(), text);
        QVERIFY(report.ok());

        const QList<QCanBusFrame> written = instrument.written();
        const quint8 ab = controller ? Tc::Command::TCAB : Tx::Command::TAB;
        const quint8 ba = controller ? Tc::Command::TCBA : Tx::Command::TBA;
        const quint8 stop = controller ? Tc::Command::TCStop : Tx::Command::TStop;
        QList<quint8> expected;
        for (int cycle = 0; cycle < cycles; ++cycle) {
            for (const quint8 first : {positive ? ab : ba, positive ? ba : ab}) {
                expected << first << Rx::Command::RStart << stop;
                if (!controller)
                    expected << Tx::Command::TDischarge;
            }
        }
        QCOMPARE(pulseTrain(written, {ab, ba, stop, Rx::Command::RStart, Tx::Command::TDischarge}), expected);
        compareGaps(written, {ab, ba}, stop, onTime, pulse, 25.0);

        // Only the source under test is driven.
        if (controller) {
            QCOMPARE(framesTo(written, Tx::Property::HardwareIdentifier), 0);
            const QList<QCanBusFrame> set = BusLog::framesOf(written, Tc::Command::TCSet);
            QCOMPARE(set.size(), 2);
            QCOMPARE(set.first().payload().mid(2), QByteArray(1, 1));
            QCOMPARE(set.last().payload().mid(2), QByteArray(1, 0));
            QVERIFY(milliseconds(set.last()) >= milliseconds(BusLog::framesOf(written, stop).last()));
            QVERIFY(!instrument.controllerOn());
        } else {
            QCOMPARE(framesTo(written, Tc::Property::HardwareIdentifier), 0);
            QCOMPARE(instrument.voltageIndex(), Tx::Property::MaxVoltageIndex);
            QVERIFY(instrument.transmitterDischarged());
        }
        QCOMPARE(instrument.receiverRate(Rx::OutputCurrent::Property::HardwareIdentifier), quint8(sixty ? 1 : 0));
    }

    void meansOfPairs_data()
    {
        QTest::addColumn<int>("test");
        QTest::addColumn<double>("secondOhm");
        QTest::addColumn<double>("secondMv");
        QTest::addColumn<QString>("text");

        const int tc = LabTask::SystemTransmitterControllerTest;
        const int tx = LabTask::SystemTransmitterTest;
        // The first pair drives 20000 mV into 200 ohm. With one voltage the
        // mean power is the product of the means; the ratio of the means
        // would give 133.333 ohm.
        QTest::newRow("controller, one voltage")
            << tc << 100.0 << 20000.0
            << QStringLiteral("Output current: 150.000 mA\nOutput voltage: 20.000 V  \nOutput power: 3.000 W\n"
                              "Resistance: 150.000 Ohm");
        // 10000 mV into 50 ohm: the product of the means would be 2.250 W,
        // the ratio of the means 100.000 ohm.
        const QString twoVoltages = QStringLiteral("Output current: 150.000 mA\nOutput voltage: 15.000 V  \n"
                                                   "Output power: 2.000 W\nResistance: 125.000 Ohm");
        QTest::newRow("controller, voltage per pair") << tc << 50.0 << 10000.0 << twoVoltages;
        QTest::newRow("transmitter, voltage per pair") << tx << 50.0 << 10000.0 << twoVoltages;
    }

    // The resistance is the mean of the pairs' ratios and the power the
    // mean of their products, not the ratio or product of the means.
    void meansOfPairs()
    {
        QFETCH(int, test);
        QFETCH(double, secondOhm);
        QFETCH(double, secondMv);
        QFETCH(QString, text);

        SteppedLoad instrument({{200.0, 20000.0}, {secondOhm, secondMv}}, 2);
        EriScenario::prepareFast(instrument);
        const TaskRun run = LabBench::run(instrument, pulseTest(test, false, 40, 2));
        QVERIFY2(run.reported, qPrintable(run.error));
        QCOMPARE(run.report<LabReport>().text(), text);
    }

    void silentModules_data()
    {
        QTest::addColumn<int>("test");
        QTest::addColumn<int>("silent");
        QTest::addColumn<bool>("reported");

        QTest::newRow("input receiver, controller") << int(LabTask::SystemTransmitterControllerTest) << 12 << true;
        QTest::newRow("input receiver, transmitter") << int(LabTask::SystemTransmitterTest) << 12 << true;
        QTest::newRow("output voltage receiver") << int(LabTask::SystemTransmitterTest) << 8 << false;
        QTest::newRow("controller") << int(LabTask::SystemTransmitterControllerTest) << 2 << false;
        QTest::newRow("transmitter") << int(LabTask::SystemTransmitterTest) << 1 << false;
    }

    // An input receiver that does not answer is left as it is; a silent
    // source or output receiver ends the test before any pulse.
    void silentModules()
    {
        QFETCH(int, test);
        QFETCH(int, silent);
        QFETCH(bool, reported);

        SimulatedInstrument instrument(1, HalfSpaceModel());
        EriScenario::prepareFast(instrument);
        instrument.setOutputLoad(5000.0);
        instrument.setReplyFault(0, quint8(silent), SimulatedInstrument::ReplyFault::Silent);
        const TaskRun run = LabBench::run(instrument, pulseTest(test, true, 40, 1));
        QCOMPARE(run.finalSignals, 1);
        QCOMPARE(run.reported, reported);
        const QList<QCanBusFrame> written = instrument.written();
        if (reported) {
            QVERIFY(run.report<LabReport>().ok());
            QCOMPARE(BusLog::framesOf(written, Rx::Command::RSet, silent).size(), 0);
            QCOMPARE(BusLog::framesOf(written, Rx::Command::RSet).size(), 12 + 2);
            return;
        }
        QVERIFY2(run.error.startsWith(Hardware::ServerSide::Error::DeviceDoesNotRespond() + QLatin1Char('\n')),
                 qPrintable(run.error));
        QVERIFY(BusLog::framesOf(written, Rx::Command::RStart).isEmpty());
    }

    // A failure after the controller is on leaves it on for the recovery:
    // no switching off, no result.
    void lostSampleLeavesControllerOn()
    {
        LossyInstrument instrument(1, HalfSpaceModel());
        EriScenario::prepareFast(instrument);
        instrument.setOutputLoad(200.0);
        instrument.loseCommand(0, Rx::Property::BroadcastHardwareIdentifier, Rx::Command::RStart);
        const TaskRun run = LabBench::run(instrument, pulseTest(LabTask::SystemTransmitterControllerTest, true, 40, 2));
        QVERIFY(!run.reported);
        QVERIFY2(run.error.startsWith(Hardware::ServerSide::Error::CanNotReceiveFrame() + QLatin1Char('\n')),
                 qPrintable(run.error));
        const QList<QCanBusFrame> set = BusLog::framesOf(instrument.written(), Tc::Command::TCSet);
        QCOMPARE(set.size(), 1);
        QVERIFY(instrument.controllerOn());
        QCOMPARE(instrument.controllerPolarity(), 1);
    }
};

QTEST_GUILESS_MAIN(LabTransmitterTest)
#include "tst_lab_transmitter.moc"
