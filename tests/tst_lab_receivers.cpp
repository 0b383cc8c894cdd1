#include <QtTest>

#include "BusLog.h"
#include "EriScenario.h"
#include "Factors.h"
#include "Hardware.h"
#include "LabBench.h"
#include "LabReport.h"
#include "NoteBook.h"
#include "SimulatedInstrument.h"

#include <limits>

using LabScenario::Fields;
using Resistances = QVector<double>;
using Faults = QMap<int, bool>;
Q_DECLARE_METATYPE(Resistances)
Q_DECLARE_METATYPE(Faults)

namespace {

namespace Rx = Hardware::Receiver;

// The instrument's input receivers convert 0.0025 mV per count.
constexpr float InputFactor = 0.0025f;

Fields calibrationTest(quint16 samples, quint16 voltageIndex)
{
    Fields fields;
    fields.test = LabTask::SystemReceiverCalibrationTest;
    fields.samples = samples;
    fields.voltageIndex = voltageIndex;
    return fields;
}

Fields polarityTest()
{
    Fields fields;
    fields.test = LabTask::SystemReceiverPolarityTest;
    return fields;
}

// Frames sent to any module of a further hub.
int furtherHubFrames(const QList<QCanBusFrame>& frames)
{
    int count = 0;
    for (const QCanBusFrame& frame : frames)
        count += frame.frameId() >= Hardware::Hubs::FrameIdStep
            && frame.frameId() != Rx::Property::BroadcastHardwareIdentifier;
    return count;
}

// The same line end for all thirteen channels.
QStringList everyChannel(const QString& end)
{
    QStringList ends;
    for (int channel = 0; channel < Rx::InputVoltage::Property::Channels; ++channel)
        ends << end;
    return ends;
}

QString polarityLine(int channel, const QString& a, const QString& b, bool failed)
{
    return QStringLiteral("\nChannel: %1, Input voltage: %2 mV (negative), %3 mV (positive) [%4]")
        .arg(channel)
        .arg(a, b, failed ? QStringLiteral("FAIL") : QStringLiteral("OK"));
}

} // namespace

class LabReceiversTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { EriScenario::restoreDefaults(); }
    void cleanup() { EriScenario::restoreDefaults(); }

    void calibration_data()
    {
        QTest::addColumn<double>("load");             // bench resistor across the output, 0: none
        QTest::addColumn<Resistances>("resistances"); // what each channel's receiver makes of it
        QTest::addColumn<QStringList>("ends");        // of each channel's line
        QTest::addColumn<bool>("ok");

        // A hair above 47: the rounding of the simulated counts must not
        // turn the deviation into -0.0. The verdict takes the unrounded
        // deviation: 47.46 and 47.48 both show 1.0.
        QTest::newRow("limits") << 47.0
                                << Resistances{47.001, 47.4, 47.5, 46.5, 47.46, 47.48, 46.54, 46.52, 47.1, 47.2, 47.3,
                                               46.9, 46.8}
                                << QStringList{"0.0 % [OK]", "0.9 % [OK]", "1.1 % [FAIL]", "-1.1 % [FAIL]",
                                               "1.0 % [OK]", "1.0 % [FAIL]", "-1.0 % [OK]", "-1.0 % [FAIL]",
                                               "0.2 % [OK]", "0.4 % [OK]", "0.6 % [OK]", "-0.2 % [OK]", "-0.4 % [OK]"}
                                << false;
        QTest::newRow("all within") << 47.0 << Resistances(13, 47.2) << everyChannel("0.4 % [OK]") << true;
        // Without current every ratio is no number, which is no pass.
        QTest::newRow("no current") << 0.0 << Resistances(13, 47.0) << everyChannel("nan % [FAIL]") << false;
    }

    // Each input channel measures the bench resistor against the output
    // current; a receiver whose factor is off by some percent shows it.
    void calibration()
    {
        QFETCH(double, load);
        QFETCH(Resistances, resistances);
        QFETCH(QStringList, ends);
        QFETCH(bool, ok);

        SimulatedInstrument instrument(1, HalfSpaceModel());
        EriScenario::prepareFast(instrument);
        instrument.setOutputLoad(load);
        for (int channel = 0; channel < Rx::InputVoltage::Property::Channels; ++channel)
            Factors::instance()->addHardwareIdentifierFactor(Rx::InputVoltage::Property::HardwareIdentifiers[channel],
                                                             float(InputFactor * resistances.at(channel) / 47.0));
        // About 12457 mV: below the clamping of the input readings.
        const TaskRun run = LabBench::run(instrument, calibrationTest(3, 51));
        QVERIFY2(run.reported, qPrintable(run.error));
        const LabReport report = run.report<LabReport>();
        QString text = ok ? QStringLiteral("OK") : QStringLiteral("FAIL");
        for (int channel = 0; channel < ends.size(); ++channel)
            text += QStringLiteral("\nChannel: %1, Deviation: %2").arg(channel + 1).arg(ends.at(channel));
        QCOMPARE(report.text(), text);
        QCOMPARE(report.ok(), ok);

        // Relays 0 and 65 on rows 1 to 7; row 0, the transmitter's, stays open.
        QStringList switching;
        for (int row = 1; row < 8; ++row)
            switching << QStringLiteral("3 %1 0").arg(row) << QStringLiteral("6 %1 65").arg(row);
        const QList<QCanBusFrame> written = instrument.written();
        QCOMPARE(LabBench::switchings(written), QList<QStringList>{switching});
        QCOMPARE(BusLog::framesOf(written, Hardware::Transmitter::Command::TAB).size(), 1);
        QCOMPARE(BusLog::framesOf(written, Hardware::Transmitter::Command::TBA).size(), 1);
        QCOMPARE(BusLog::framesOf(written, Rx::Command::RStart).first().payload(), QByteArray::fromHex("430003"));
        // The receivers start off, so only the frames tell that 8 was switched off.
        QCOMPARE(LabBench::switchedReceivers(written, false), QSet<quint32>{8});
        QVERIFY(!instrument.receiverOn(Rx::OutputVoltage::Property::HardwareIdentifier));
        QCOMPARE(NoteBook::instance()->note(), QString());
    }

    void polarity_data()
    {
        QTest::addColumn<Faults>("stuckSwaps"); // receiver -> inputs held swapped or not
        QTest::addColumn<int>("weak");          // receiver with the factor below, 0: none
        QTest::addColumn<float>("weakFactor");  // the server's factor of that receiver
        QTest::addColumn<int>("failedChannel"); // 0: none

        // The test voltage saturates the counts: +8388607 and -8388608.
        const float justBelow = float(19999.9 / 8388607.0);
        QTest::newRow("healthy") << Faults() << 0 << 0.0f << 0;
        QTest::newRow("receiver 13 does not swap") << Faults{{13, false}} << 0 << 0.0f << 5;
        QTest::newRow("receiver 21 stays swapped") << Faults{{21, true}} << 0 << 0.0f << 13;
        QTest::newRow("receiver 9 just below") << Faults() << 9 << justBelow << 1;
        QTest::newRow("receiver 11 unreadable") << Faults() << 11 << std::numeric_limits<float>::quiet_NaN() << 3;
    }

    // The swapped reading must reach -20000 mV and the normal one 20000 mV.
    void polarity()
    {
        QFETCH(Faults, stuckSwaps);
        QFETCH(int, weak);
        QFETCH(float, weakFactor);
        QFETCH(int, failedChannel);

        SimulatedInstrument instrument(1, HalfSpaceModel());
        EriScenario::prepareFast(instrument);
        for (auto stuck = stuckSwaps.cbegin(); stuck != stuckSwaps.cend(); ++stuck)
            instrument.setSwapStuck(quint8(stuck.key()), stuck.value());
        if (weak != 0)
            Factors::instance()->addHardwareIdentifierFactor(quint8(weak), weakFactor);

        const TaskRun run = LabBench::run(instrument, polarityTest());
        QVERIFY2(run.reported, qPrintable(run.error));
        const LabReport report = run.report<LabReport>();
        const QString full = QStringLiteral("20000.000");
        const QString negativeFull = QStringLiteral("-20000.000");
        QString text = failedChannel == 0 ? QStringLiteral("OK") : QStringLiteral("FAIL");
        for (int channel = 1; channel <= 13; channel += 2) {
            const quint8 receiver = quint8(channel + 8);
            QString a = negativeFull;
            QString b = full;
            if (stuckSwaps.contains(receiver))
                a = b = stuckSwaps.value(receiver) ? negativeFull : full;
            if (receiver == weak) {
                a = QString::number(double(-8388608.0f * weakFactor), 'f', 3);
                b = QString::number(double(8388607.0f * weakFactor), 'f', 3);
            }
            text += polarityLine(channel, a, b, channel == failedChannel);
        }
        QCOMPARE(report.text(), text);
        QCOMPARE(report.ok(), failedChannel == 0);

        // Relays 0 and 65 on all eight rows; two positive shots.
        QStringList switching;
        for (int row = 0; row < 8; ++row)
            switching << QStringLiteral("3 %1 0").arg(row) << QStringLiteral("6 %1 65").arg(row);
        const QList<QCanBusFrame> written = instrument.written();
        QCOMPARE(LabBench::switchings(written), QList<QStringList>{switching});
        QCOMPARE(BusLog::framesOf(written, Hardware::Transmitter::Command::TAB).size(), 2);
        QVERIFY(BusLog::framesOf(written, Hardware::Transmitter::Command::TBA).isEmpty());
        QCOMPARE(instrument.voltageIndex(), quint16(102));
        for (const int receiver : {9, 11, 13, 15, 17, 19, 21})
            QCOMPARE(instrument.receiverOn(quint8(receiver)), true);
        for (const int receiver : {7, 8, 10, 12, 14, 16, 18, 20})
            QCOMPARE(instrument.receiverOn(quint8(receiver)), false);
        // The receivers start off, so only the frames tell that these were switched off.
        QCOMPARE(LabBench::switchedReceivers(written, false), (QSet<quint32>{7, 8, 10, 12, 14, 16, 18, 20}));
        QCOMPARE(NoteBook::instance()->note(), QStringLiteral("A - B: 0 - 65"));
    }

    // Both tests stay on hub 0 whatever the hub count; the note then names it.
    void hubZeroOnly()
    {
        SimulatedInstrument instrument(2, HalfSpaceModel());
        EriScenario::prepareFast(instrument);
        Fields fields = polarityTest();
        fields.plus = true;
        TaskRun run = LabBench::run(instrument, fields);
        QVERIFY2(run.reported, qPrintable(run.error));
        QVERIFY(run.report<LabReport>().ok());
        QCOMPARE(NoteBook::instance()->note(), QStringLiteral("A - B: 1:0 - 1:65"));

        instrument.setOutputLoad(47.0);
        fields = calibrationTest(1, 51);
        fields.plus = true;
        run = LabBench::run(instrument, fields);
        QVERIFY2(run.reported, qPrintable(run.error));
        QVERIFY(run.report<LabReport>().ok());
        QCOMPARE(furtherHubFrames(instrument.written()), 0);
    }

    // A receiver without a factor fails the conversion: the error, no report.
    void uninitialised()
    {
        SimulatedInstrument instrument(1, HalfSpaceModel());
        EriScenario::prepareFast(instrument);
        instrument.setOutputLoad(47.0);
        Factors::instance()->clearHardwareIdentifiersFactors();
        const TaskRun run = LabBench::run(instrument, calibrationTest(1, 51));
        QCOMPARE(run.finalSignals, 1);
        QVERIFY(!run.reported);
        QVERIFY2(run.error.startsWith(Hardware::ServerSide::Error::InitializationError() + QLatin1Char('\n')),
                 qPrintable(run.error));
        // Stopped in the first shot: the switches stay set for the recovery.
        QVERIFY(BusLog::framesOf(instrument.written(), Hardware::Transmitter::Command::TBA).isEmpty());
        QVERIFY(instrument.relay(0, 1, 0));
    }
};

QTEST_GUILESS_MAIN(LabReceiversTest)
#include "tst_lab_receivers.moc"
