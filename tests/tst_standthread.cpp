/*
 * Runs stand tasks against a simulated instrument and checks what the client gets and what went
 * over the bus. A test builds a task with StandScenario::task, hands it to StandScenario::run with
 * an instrument, and compares the returned report or error, the logged frames and the relays left
 * applied. StandInstrument catches the frames that start the receivers, asks the test's source
 * function for voltage and current, and sends them back as sample counts. Calibration factors are
 * process-wide state: a test sets them before its run, and cleanup restores them afterwards. The
 * validation rows skip the bus and call validateTask directly through StandProbe.
 */
#include <QtTest>

#include "BusLog.h"
#include "EriScenario.h"
#include "Factors.h"
#include "Hardware.h"
#include "LossyInstrument.h"
#include "SimulatedInstrument.h"
#include "StandScenario.h"
#include "StandReport.h"
#include "StandTask.h"
#include "StandThread.h"
#include "TaskRun.h"

#include <cmath>
#include <functional>
#include <limits>
#include <mutex>

using Readings = QList<double>;
// Lets Readings be a data column for addColumn and QFETCH. The macro specialises a Qt template, so
// it has to stay outside the unnamed namespace below.
Q_DECLARE_METATYPE(Readings)

namespace {

namespace Code = BusLog::Code;
using BusLog::codeOf;

constexpr quint8 Block = 3; // switch block 1, relays 0 to 15
constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
constexpr double Infinity = std::numeric_limits<double>::infinity();

// Output voltage in mV for a transmitter index, linear up to 500000 mV at 2047. The indices met
// below give about 12457 mV for 51, 10259 mV for 42 and 399853 mV for 1637.
double voltageOf(quint16 voltageIndex)
{
    return voltageIndex / 2047.0 * 500000.0;
}

// The lowest relay applied on row 0 of hub 0, -1 for none.
int lowestRelay(const SimulatedInstrument& instrument)
{
    // Scans upwards, so with relays 6 and 7 applied it returns 6, the first relay of the pair. A
    // relay left over from the previous pair would be found instead and select that pair's reading
    // again.
    for (int relay = 0; relay < SimulatedInstrument::Relays; ++relay)
        if (instrument.relay(0, 0, relay))
            return relay;
    return -1;
}

// The test stand: the output receivers read what the test says for the
// instrument's state (voltage in mV, current in mA), not the ground's
// physics; the stand answers the receivers' start itself. Every frame
// written is kept, those starts too.
class StandInstrument : public SimulatedInstrument
{
public:
    struct Outputs
    {
        double voltage;
        double current;
        // Sources that give only voltage and current keep this default and so do answer.
        bool answer = true; // false: no samples at all
    };
    using Source = std::function<Outputs(const SimulatedInstrument&)>;

    // The source runs inside writeFrame during the task. Whatever it captures by reference must
    // outlive the instrument, which is why the tests declare those locals first.
    explicit StandInstrument(Source source) : SimulatedInstrument(1, HalfSpaceModel()), m_source(std::move(source))
    {
        setFastSampling(true);
    }

    bool writeFrame(const QCanBusFrame& frame) override
    {
        // A frame refused here is not logged, so frames() holds just what was written while
        // connected.
        if (state() != QCanBusDevice::ConnectedState)
            return false;
        {
            // The lock covers the append alone. The mutex is not recursive, so a source that
            // called frames() would deadlock if the lock were still held further down.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_frames.append(frame);
        }
        // A negative result means the frame starts no receiver, and the simulated instrument
        // handles it as usual. Otherwise it is the number of samples each answering receiver
        // sends.
        const int samples = startedSamples(frame);
        if (samples < 0)
            return SimulatedInstrument::writeFrame(frame);
        // Asked once per start frame, not once per receiver. The sources that count cycles rely on
        // this.
        const Outputs outputs = m_source(*this);
        if (!outputs.answer)
            return true;
        // The current receiver reads half the current; the server doubles it.
        send(Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier, outputs.current / 2.0, samples);
        send(Hardware::Receiver::OutputVoltage::Property::HardwareIdentifier, outputs.voltage, samples);
        return true;
    }

    QList<QCanBusFrame> frames() const
    {
        // Returns a copy taken under the lock, so a caller can loop over it while further frames
        // are appended.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }

    QList<QCanBusFrame> frames(quint8 code) const
    {
        return BusLog::framesOf(frames(), code);
    }

    QList<int> voltageIndices() const
    {
        return BusLog::voltageIndices(frames());
    }

private:
    void send(quint8 receiver, double value, int samples)
    {
        // A receiver that is not switched on stays silent, so a run that forgot to turn it on
        // would get no samples from it.
        if (!receiverOn(receiver))
            return;
        // Turns a physical value into raw counts: 9000 mV at 0.0625 mV per count is 144000, and 10
        // mA, halved to 5 and read at 0.25 mA per count, is 20.
        const double counts = std::round(value / calibrationFactor(receiver));
        // Counts are limited to the signed 24-bit range before the cast, because converting an
        // out-of-range double to an integer is undefined. Infinity and NaN become 0; an infinite
        // current arises when currentFor divides by a zero reading.
        const qint32 count = std::isfinite(counts) ? qint32(qBound(-8388608.0, counts, 8388607.0)) : 0;
        sendSamples(receiver, count, samples);
    }

    Source m_source;
    // Mutable so that the const readers can lock it too.
    mutable std::mutex m_mutex;
    QList<QCanBusFrame> m_frames;
};

// Binary factors, the same on both sides, so chosen readings arrive
// unrounded: by default 0.25 mA (before doubling) and 0.0625 mV per count.
void exactFactors(SimulatedInstrument& instrument, float currentFactor = 0.25f)
{
    instrument.setCalibrationFactor(Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier, currentFactor);
    // Even the full 500000 mV is 8000000 counts here, which still fits 24 bits, and half
    // millivolts stay exact: 10450.5 mV is 167208 counts.
    instrument.setCalibrationFactor(Hardware::Receiver::OutputVoltage::Property::HardwareIdentifier, 0.0625f);
    // Comes after both setters, since it takes over the factors the instrument has at that moment.
    EriScenario::useFactorsOf(instrument);
}

// The stand's insulation reading is U / (I x 0.5 / 9500): the current that
// makes a full output voltage read as `reading` ohm.
double currentFor(double voltage, double reading)
{
    // For example 399853 mV and 2.0e10 ohm need about 0.38 mA, and 5.0e8 ohm about 15.2 mA. An
    // infinite reading gives 0 mA, a reading of 0 an infinite current.
    return voltage * 19000.0 / reading;
}

// A power of two as the current factor that keeps `largest` mA within the
// 24-bit counts with the finest resolution.
float currentFactorFor(double largest)
{
    float factor = 1.0f;
    // Halves the factor until half the current fills at least 4194304 counts. For 15.2 mA this
    // ends at 2 to the power -20, or about 7.97 million counts. The current must be above 0: for 0
    // the count never grows and the factor would shrink to nothing.
    while (largest / 2.0 / factor < 4194304.0)
        factor /= 2.0f;
    // Takes over when 1.0 is already too fine: 20000000 mA would be 10000000 counts, so the factor
    // becomes 2.0 and the count 5000000.
    while (largest / 2.0 / factor >= 8388607.0)
        factor *= 2.0f;
    return factor;
}

} // namespace

// The validation seen from inside: the thread is not started.
class StandProbe : public StandThread
{
public:
    explicit StandProbe(const StandTask& task) : StandThread(task, nullptr) {}
    // Holds the diagnostic of a refused task after validateTask and stays empty for an accepted
    // one.
    QString error() const { return m_error; }
};

// Qt Test pairs each slot ending in _data with the slot of the same name without it, and runs that
// slot once per row.
class StandThreadTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and every data row, also after a failed one.
    // Without it the factors set by exactFactors, or the NaN set in unreadableInsulation, would
    // reach the next test.
    void cleanup() { EriScenario::restoreDefaults(); }

    void validation_data()
    {
        QTest::addColumn<int>("test");
        QTest::addColumn<int>("hardwareIdentifier");
        QTest::addColumn<int>("firstRelay");
        QTest::addColumn<int>("lastRelay");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("time");
        QTest::addColumn<int>("cycles");
        QTest::addColumn<QString>("diagnostic"); // empty: accepted

        // The rows with two or more faults pin the order of the checks, because only the first
        // fault is reported: time, then test number, then block identifier, and rows before
        // relays.
        QTest::newRow("time 0 before the test number") << 7 << 3 << 0 << 1 << 2 << 0 << 1 << "time == 0";
        QTest::newRow("time 0, contacts") << 5 << 3 << 0 << 0 << 0 << 0 << 1 << "time == 0";
        QTest::newRow("rows 1, quick") << 1 << 3 << 0 << 1 << 1 << 10 << 0 << "rows == 1, rows < 2";
        QTest::newRow("rows 1, insulation") << 4 << 3 << 0 << 1 << 1 << 10 << 0 << "rows == 1, rows < 2";
        QTest::newRow("rows 1 before the relays") << 2 << 3 << 5 << 5 << 1 << 10 << 0 << "rows == 1, rows < 2";
        // Test 5 uses neither a row count nor a relay range, so values that tests 1 to 4 refuse
        // pass here, down to relays 33 to 0 with 9 rows further below. In exchange it is the one
        // that needs at least one cycle.
        QTest::newRow("rows 1, contacts") << 5 << 3 << 0 << 0 << 1 << 10 << 1 << "";
        // The range must hold at least one pair, so equal relays are refused just like reversed
        // ones.
        QTest::newRow("equal relays") << 2 << 3 << 5 << 5 << 2 << 10 << 0
                                      << "firstRelay == 5, lastRelay == 5, firstRelay >= lastRelay";
        QTest::newRow("relays reversed") << 3 << 3 << 9 << 4 << 8 << 10 << 0
                                         << "firstRelay == 9, lastRelay == 4, firstRelay >= lastRelay";
        QTest::newRow("contacts, relays reversed") << 5 << 3 << 9 << 4 << 0 << 10 << 1 << "";
        QTest::newRow("cycles 0, contacts") << 5 << 3 << 0 << 0 << 0 << 10 << 0 << "cycles == 0";
        QTest::newRow("cycles 0, quick") << 1 << 3 << 0 << 1 << 2 << 10 << 0 << "";
        QTest::newRow("test 0") << 0 << 3 << 0 << 1 << 2 << 10 << 1 << "test == 0";
        QTest::newRow("test 6") << 6 << 3 << 0 << 1 << 2 << 10 << 1 << "test == 6";
        QTest::newRow("test 7 with rows 1") << 7 << 3 << 5 << 5 << 1 << 10 << 0 << "test == 7";
        // The test number stays an int all the way into the task, so -1 is reported as such and
        // not as a wrapped byte.
        QTest::newRow("test -1") << -1 << 3 << 0 << 1 << 2 << 10 << 1 << "test == -1";
        // Only switch blocks, and only the rows a block has.
        QTest::newRow("transmitter controller") << 1 << 2 << 0 << 1 << 2 << 10 << 0
                                                << "hardwareIdentifier == 0x02, "
                                                   "!Assistant::validateSwitchHardwareIdentifier(hardwareIdentifier)";
        QTest::newRow("every receiver") << 5 << 255 << 0 << 0 << 0 << 10 << 1
                                        << "hardwareIdentifier == 0xff, "
                                           "!Assistant::validateSwitchHardwareIdentifier(hardwareIdentifier)";
        QTest::newRow("receiver") << 4 << 7 << 0 << 1 << 2 << 10 << 0
                                  << "hardwareIdentifier == 0x07, "
                                     "!Assistant::validateSwitchHardwareIdentifier(hardwareIdentifier)";
        QTest::newRow("block identifier after the test number") << 9 << 255 << 0 << 1 << 2 << 10 << 0 << "test == 9";
        // Identifier 6 with 8 rows is the upper edge that still passes; identifier 7 and 9 rows
        // are refused in the rows around it.
        QTest::newRow("last block") << 2 << 6 << 50 << 51 << 8 << 10 << 0 << "";
        QTest::newRow("rows 9, quick") << 1 << 3 << 0 << 1 << 9 << 10 << 0
                                       << "rows == 9, rows > Hardware::Switch::Property::Rows";
        QTest::newRow("rows 255, insulation") << 4 << 4 << 16 << 17 << 255 << 10 << 0
                                              << "rows == 255, rows > Hardware::Switch::Property::Rows";
        QTest::newRow("rows 9, contacts") << 5 << 5 << 33 << 0 << 9 << 10 << 1 << "";
    }

    void validation()
    {
        QFETCH(int, test);
        QFETCH(int, hardwareIdentifier);
        QFETCH(int, firstRelay);
        QFETCH(int, lastRelay);
        QFETCH(int, rows);
        QFETCH(int, time);
        QFETCH(int, cycles);
        QFETCH(QString, diagnostic);

        // The casts match the field widths of the task; the values in the rows all fit, so nothing
        // is cut off on the way.
        StandProbe probe(StandScenario::task(test, quint8(hardwareIdentifier), quint8(firstRelay), quint8(lastRelay),
                                   quint8(rows), quint16(time), quint16(cycles)));
        const bool valid = probe.validateTask();
        // An empty diagnostic column stands for acceptance, so it decides both the expected result
        // and the expected error text.
        QCOMPARE(valid, diagnostic.isEmpty());
        QCOMPARE(probe.error(), diagnostic.isEmpty()
                     ? QString()
                     : QStringLiteral("Invalid task\nStandThread::validateTask, ") + diagnostic);
    }

    void refusedTaskAddressesNoModule()
    {
        SimulatedInstrument instrument;
        const TaskRun run = StandScenario::run(instrument, StandScenario::task(3, Block, 0, 15, 8, 0));
        QVERIFY(run.ended);
        QCOMPARE(run.finalSignals, 1);
        QVERIFY(!run.reported);
        QCOMPARE(run.error, QStringLiteral("Invalid task\nStandThread::validateTask, time == 0"));
        // The refusal has to come before the first frame: not even a ping may go out for an
        // invalid task.
        QCOMPARE(instrument.written().size(), 0);
    }

    // The stand has no supply manager, controller, transceiver or further
    // blocks to ask: only the transmitter and the receivers must answer.
    void responseAsksTheStandsModules()
    {
        StandInstrument instrument([](const SimulatedInstrument&) { return StandInstrument::Outputs{9000.0, 10.0}; });
        exactFactors(instrument);
        // If the run waited for one of these modules, it would fail here instead of reporting.
        for (const quint8 absent : {0, 2, 4, 5, 6, 22})
            instrument.setReplyFault(0, absent, SimulatedInstrument::ReplyFault::Silent);
        TaskRun run = StandScenario::run(instrument, StandScenario::task(5, Block, 5, 0, 0, 5));
        QVERIFY2(run.reported, qPrintable(run.error));

        // A set, so repeated pings to one module count once. The expected content is the
        // transmitter, 1, and the fifteen receivers 7 to 21; block 3 is missing although the task
        // uses it.
        QSet<quint32> pinged;
        for (const QCanBusFrame& frame : instrument.frames(Code::Ping))
            pinged << frame.frameId();
        QSet<quint32> expected{1};
        for (quint32 receiver = 7; receiver <= 21; ++receiver)
            expected << receiver;
        QCOMPARE(pinged, expected);

        StandInstrument silent([](const SimulatedInstrument&) { return StandInstrument::Outputs{9000.0, 10.0}; });
        exactFactors(silent);
        // The counterpart: one silent receiver is enough to end the run, with its identifier in
        // the error and before any SReset frame is written.
        silent.setReplyFault(0, 15, SimulatedInstrument::ReplyFault::Silent);
        run = StandScenario::run(silent, StandScenario::task(4, Block, 5, 6, 2, 5));
        QVERIFY(!run.reported);
        QVERIFY2(run.error.startsWith(QStringLiteral("Device does not respond\nUsualThread::hardResponse, hub == 0, "
                                                     "hardwareIdentifier == 0x0f, ")),
                 qPrintable(run.error));
        QCOMPARE(silent.frames(Code::SReset).size(), 0);
    }

    void insulation_data()
    {
        QTest::addColumn<int>("firstRelay");
        QTest::addColumn<int>("lastRelay");
        QTest::addColumn<Readings>("readings"); // ohm, per pair from firstRelay up
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");

        // The text caps a resistance at 9999.999 MOhm, so 2.0e10 ohm, which is 20000 MOhm, prints
        // as the cap. The rows show 2000 MOhm passing and 500 MOhm failing, and one failed pair
        // turns the whole report to FAIL while later pairs are still measured.
        QTest::newRow("two pairs pass") << 5 << 7 << Readings{2.0e10, 2.0e10}
                                        << "OK\n 5 -  6:     9999.999 MOhm [OK]\n 6 -  7:     9999.999 MOhm [OK]"
                                        << true;
        QTest::newRow("one pair low") << 5 << 7 << Readings{2.0e10, 5.0e8}
                                      << "FAIL\n 5 -  6:     9999.999 MOhm [OK]\n 6 -  7:      500.000 MOhm [FAIL]"
                                      << false;
        QTest::newRow("low first, minimum kept") << 8 << 10 << Readings{5.0e8, 3.0e10}
                                                 << "FAIL\n 8 -  9:      500.000 MOhm [FAIL]\n"
                                                    " 9 - 10:     9999.999 MOhm [OK]"
                                                 << false;
        QTest::newRow("pass below the cap") << 5 << 6 << Readings{2.0e9} << "OK\n 5 -  6:     2000.000 MOhm [OK]"
                                            << true;
        QTest::newRow("no current at all") << 14 << 15 << Readings{Infinity} << "OK\n14 - 15:     9999.999 MOhm [OK]"
                                           << true;
    }

    void insulation()
    {
        QFETCH(int, firstRelay);
        QFETCH(int, lastRelay);
        QFETCH(Readings, readings);
        QFETCH(QString, text);
        QFETCH(bool, ok);

        // The largest current at the high voltage decides the factor. The currents at index 51 are
        // about 32 times smaller, so they fit as well.
        double largest = 0.0;
        for (const double reading : readings)
            largest = qMax(largest, currentFor(voltageOf(1637), reading));
        StandInstrument instrument([&](const SimulatedInstrument& stand) {
            const double voltage = voltageOf(stand.voltageIndex());
            // The applied relay picks the reading: with firstRelay 5, the pair 6 - 7 gives index
            // 1. With no relay applied the index is negative, value() returns 0.0, and the
            // infinite current is sent as 0 counts.
            return StandInstrument::Outputs{voltage, currentFor(voltage, readings.value(lowestRelay(stand) - firstRelay))};
        });
        // With only infinite readings the largest current is 0, which currentFactorFor cannot
        // scale, so a fixed factor is used.
        exactFactors(instrument, largest > 0.0 ? currentFactorFor(largest) : 0.25f);
        const TaskRun run = StandScenario::run(instrument, StandScenario::task(4, Block, quint8(firstRelay), quint8(lastRelay), 2, 3));
        QVERIFY2(run.reported, qPrintable(run.error));
        const StandReport report = run.report<StandReport>();
        QCOMPARE(report.text(), text);
        QCOMPARE(report.ok(), ok);
        // Insulation results are in the text, one line per pair; the single resistance value
        // belongs to the contact test and stays 0.
        QCOMPARE(report.resistance(), 0.0f);

        // Every pair: the lowest index, then the high one; stopped,
        // discharged, released.
        QList<int> indices;
        for (int k = 0; k < readings.size(); ++k)
            indices << 51 << 1637;
        QCOMPARE(instrument.voltageIndices(), indices);
        // One stop for each of the two voltages, so a range of two pairs gives four.
        QCOMPARE(instrument.frames(Code::TStop).size(), 2 * readings.size());
        QCOMPARE(instrument.transmitterPolarity(), 0);
        QVERIFY(instrument.transmitterDischarged());
        for (int relay = firstRelay; relay <= lastRelay; ++relay)
            QVERIFY(!instrument.relay(0, 0, relay));
    }

    // The high voltage is for pairs that read above 1.1 times the divisor
    // at the lowest voltage, not for one that reads exactly that.
    void highVoltageThreshold_data()
    {
        QTest::addColumn<double>("voltage"); // mV at index 51; the current reads 19000 mA
        QTest::addColumn<QList<int>>("indices");
        QTest::addColumn<QString>("text");

        // The divisor is 9500 ohm, and 1.1 times that is 10450. Both rows stay above half of the
        // 12457 mV expected at index 51, so the check for a low output voltage does not end the
        // run first.
        QTest::newRow("10450.0 ohm") << 10450.0 << QList<int>{51} << "FAIL\n 5 -  6:        0.010 MOhm [FAIL]";
        QTest::newRow("10450.5 ohm") << 10450.5 << QList<int>{51, 1637} << "";
    }

    void highVoltageThreshold()
    {
        QFETCH(double, voltage);
        QFETCH(QList<int>, indices);
        QFETCH(QString, text);

        // 19000 mA make the current term exactly 1, so the reading is the
        // voltage itself.
        StandInstrument instrument([voltage](const SimulatedInstrument& stand) {
            // At the high voltage 1 mA stands for about 7.6e9 ohm, an ordinary passing value. The
            // second row leaves its text empty because only the voltage steps matter there.
            return stand.voltageIndex() == 51 ? StandInstrument::Outputs{voltage, 19000.0}
                                              : StandInstrument::Outputs{voltageOf(1637), 1.0};
        });
        exactFactors(instrument);
        const TaskRun run = StandScenario::run(instrument, StandScenario::task(4, Block, 5, 6, 2, 3));
        QVERIFY2(run.reported, qPrintable(run.error));
        QCOMPARE(instrument.voltageIndices(), indices);
        if (!text.isEmpty())
            QCOMPARE(run.report<StandReport>().text(), text);
    }

    // A current that cannot be read gives a resistance that is not a
    // number: its line fails, and so does the test.
    void unreadableInsulation()
    {
        StandInstrument instrument([](const SimulatedInstrument& stand) {
            const double voltage = voltageOf(stand.voltageIndex());
            return StandInstrument::Outputs{voltage, currentFor(voltage, 2.0e10)};
        });
        exactFactors(instrument);
        // Must follow exactFactors, which would overwrite it. Only the server's factor is spoiled;
        // the instrument still sends ordinary counts.
        Factors::instance()->addHardwareIdentifierFactor(Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier,
                                                         std::numeric_limits<float>::quiet_NaN());
        const TaskRun run = StandScenario::run(instrument, StandScenario::task(4, Block, 5, 7, 2, 3));
        QVERIFY2(run.reported, qPrintable(run.error));
        const StandReport report = run.report<StandReport>();
        // Both pairs are listed, so an unreadable first pair does not stop the measurement of the
        // second.
        QCOMPARE(report.text(), QStringLiteral("FAIL\n 5 -  6:          nan MOhm [FAIL]\n 6 -  7:          nan MOhm [FAIL]"));
        QVERIFY(!report.ok());
    }

    // A failed reading ends the test with the pulse still on: the recovery
    // that the error starts stops and discharges the transmitter.
    void insulationFailureLeavesThePulse_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("error");

        // 5000 mV lies below half of the 12457 mV for index 51, which is about 6229 mV, so the
        // very first pulse is rejected.
        QTest::newRow("low output voltage")
            << true
            << "Transmitter does not work\nStandThread::insCycle(), outputVoltage == 5000.000, "
               "outputVoltage < Assistant::voltageIndexToVoltage(voltageIndex) / 2.0f";
        QTest::newRow("no samples") << false << "Can not receive frame\nUsualThread::rxGet, t == 215, "
                                               "time.elapsed() >= t\n";
    }

    void insulationFailureLeavesThePulse()
    {
        QFETCH(bool, answer);
        QFETCH(QString, error);

        StandInstrument instrument([answer](const SimulatedInstrument&) {
            return StandInstrument::Outputs{5000.0, 1.0, answer};
        });
        exactFactors(instrument);
        const TaskRun run = StandScenario::run(instrument, StandScenario::task(4, Block, 5, 7, 2, 3));
        QCOMPARE(run.finalSignals, 1);
        QVERIFY(!run.reported);
        QVERIFY2(run.error.startsWith(error), qPrintable(run.error));
        // The pulse is still positive, no stop was sent, and the receivers were started just once,
        // so the run ended within the first pair at the low voltage. Relays 5 and 6 of that pair
        // are still applied.
        QCOMPARE(instrument.transmitterPolarity(), 1);
        QCOMPARE(instrument.frames(Code::TStop).size(), 0);
        QCOMPARE(instrument.frames(Code::RStart).size(), 1);
        QVERIFY(instrument.relay(0, 0, 5) && instrument.relay(0, 0, 6));
    }

    void contacts_data()
    {
        QTest::addColumn<Readings>("readings"); // ohm per cycle; NaN: no current, no voltage
        QTest::addColumn<double>("resistance");

        // The result is the largest reading of all cycles. NaN has to win over any number wherever
        // it occurs, which a plain comparison would not do, because each comparison with NaN is
        // false.
        QTest::newRow("largest of three") << Readings{300.0, 900.0, 600.0} << 900.0;
        QTest::newRow("one cycle, 0 ohm") << Readings{0.0} << 0.0;
        // A contact that carried nothing never passes for 0 ohm.
        QTest::newRow("dead cycle in the middle") << Readings{300.0, Nan, 600.0} << Nan;
        QTest::newRow("dead cycle first") << Readings{Nan, 300.0, 600.0} << Nan;
        QTest::newRow("no current") << Readings{300.0, Infinity, 600.0} << Infinity;
    }

    void contacts()
    {
        QFETCH(Readings, readings);
        QFETCH(double, resistance);

        // Counts receiver starts, one per cycle, so the first cycle gets the first reading. A
        // second start within a cycle would shift the readings that follow.
        int cycle = 0;
        StandInstrument instrument([&](const SimulatedInstrument&) {
            const double reading = readings.value(cycle++);
            // 10 mA and reading x 10 mV, both exact in counts.
            if (std::isnan(reading))
                return StandInstrument::Outputs{0.0, 0.0};
            if (std::isinf(reading))
                return StandInstrument::Outputs{9000.0, 0.0};
            // Voltage over current gives the reading back: 300 ohm is 3000 mV at 10 mA, sent as
            // 48000 and 20 counts.
            return StandInstrument::Outputs{reading * 10.0, 10.0};
        });
        exactFactors(instrument);
        const TaskRun run = StandScenario::run(instrument, StandScenario::task(5, Block, 5, 0, 0, 3, quint16(readings.size())));
        QVERIFY2(run.reported, qPrintable(run.error));
        const StandReport report = run.report<StandReport>();
        // The contact test passes no judgement: even a NaN or infinite result is reported as ok
        // with no text, and the client has to look at the resistance.
        QVERIFY(report.ok());
        QVERIFY(report.text().isEmpty());
        if (std::isnan(resistance))
            QVERIFY(std::isnan(report.resistance()));
        else
            QCOMPARE(double(report.resistance()), resistance);

        // Index 42 once; per cycle relay 5 alone, a positive shot, released.
        QCOMPARE(instrument.voltageIndices(), QList<int>{42});
        QStringList cycles;
        // Recording begins after the first TSet frame, so pings and other preparations are left
        // out. TSet frames themselves are skipped; the voltage index check above covers them.
        bool counting = false;
        for (const QCanBusFrame& frame : instrument.frames()) {
            const quint8 code = codeOf(frame);
            counting = counting || code == Code::TSet;
            if (counting && code != Code::TSet)
                cycles << QStringLiteral("%1:%2").arg(frame.frameId()).arg(code, 2, 16, QLatin1Char('0'));
        }
        // One cycle as identifier:code pairs in bus order, with the codes in hex: two frames to
        // block 3, the pulse, one start addressed to all receivers through 255, stop, discharge,
        // and the last frame to block 3. Comparing the joined text catches a missing, extra or
        // misplaced frame.
        const QString one = QStringLiteral("3:30 3:31 1:%1 255:%2 1:%3 1:%4 3:32")
                                .arg(Code::TAB, 2, 16, QLatin1Char('0'))
                                .arg(Code::RStart, 2, 16, QLatin1Char('0'))
                                .arg(Code::TStop, 2, 16, QLatin1Char('0'))
                                .arg(Code::TDischarge, 2, 16, QLatin1Char('0'));
        QStringList expected;
        for (int k = 0; k < readings.size(); ++k)
            expected << one;
        QCOMPARE(cycles.join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')));
        // The comparison covers everything from the third byte on, so an additional relay entry
        // would fail it.
        for (const QCanBusFrame& frame : instrument.frames(Code::SCfg))
            QCOMPARE(frame.payload().mid(2), QByteArray::fromHex("0005"));
        QVERIFY(instrument.transmitterDischarged());
    }

    // A failed step of the set-up ends the test before any relay or pulse:
    // the error is what the client gets.
    void contactsSetUpFails_data()
    {
        QTest::addColumn<bool>("silentBlock"); // else the transmitter's set command is lost
        QTest::addColumn<QString>("error"); // the device line of the error text

        QTest::newRow("silent block") << true << "\n[1] Switch #1 [0x00000003|";
        QTest::newRow("transmitter set lost") << false << "\n[1] Transmitter [0x00000001|";
    }

    void contactsSetUpFails()
    {
        QFETCH(bool, silentBlock);
        QFETCH(QString, error);

        LossyInstrument instrument(1, HalfSpaceModel());
        EriScenario::prepareFast(instrument);
        // The check at the start of a run does not ping the switch blocks, so a silent block is
        // noticed only when the set-up addresses it. In the other case the transmitter answers its
        // ping and just the TSet command gets lost.
        if (silentBlock)
            instrument.setReplyFault(0, Block, SimulatedInstrument::ReplyFault::Silent);
        else
            instrument.loseCommand(0, Hardware::Transmitter::Property::HardwareIdentifier, Code::TSet);
        const TaskRun run = StandScenario::run(instrument, StandScenario::task(5, Block, 5, 0, 0, 3, 3));
        QCOMPARE(run.finalSignals, 1);
        QVERIFY(!run.reported);
        QVERIFY2(run.error.startsWith(QStringLiteral("Can not receive frame\n")) && run.error.contains(error),
                 qPrintable(run.error));
        // Neither a relay configuration nor a pulse may have been written once the set-up failed.
        for (const QCanBusFrame& frame : instrument.written())
            QVERIFY(codeOf(frame) != Code::SCfg && codeOf(frame) != Code::TAB);
    }

    // A failed cycle ends the loop; the error is what the client gets.
    void contactsCycleFails()
    {
        int cycle = 0;
        StandInstrument instrument([&](const SimulatedInstrument&) {
            // Only the first start is answered, so the first cycle succeeds and the second runs
            // into the receive timeout.
            return StandInstrument::Outputs{3000.0, 10.0, cycle++ == 0};
        });
        exactFactors(instrument);
        const TaskRun run = StandScenario::run(instrument, StandScenario::task(5, Block, 5, 0, 0, 3, 3));
        QCOMPARE(run.finalSignals, 1);
        QVERIFY(!run.reported);
        QVERIFY2(run.error.startsWith(QStringLiteral("Can not receive frame\nUsualThread::rxGet, t == 35, ")),
                 qPrintable(run.error));
        // Two pulses for three requested cycles: the failed second one was begun, the third never
        // was.
        QCOMPARE(instrument.frames(Code::TAB).size(), 2);
    }
};

// Runs without a GUI application, so no display is needed. The moc file included after it is
// required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(StandThreadTest)
#include "tst_standthread.moc"
