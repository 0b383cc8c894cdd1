/*
 * Runs laboratory tasks from start to end against simulated or scripted CAN devices and checks the
 * frames written, the report or error returned, and the state the instrument is left in. Most
 * cases fill a Fields value, pass it with a device to LabBench::run and compare the TaskRun that
 * comes back. The last three tests use DispatcherBench instead, since they need a cancel or a
 * fault in the middle of a run and must watch the recovery after it. Settings, factors, the hub
 * count and the note book are shared through singletons, so init and cleanup reset state around
 * the tests. Factors and instrument faults have to be set up before a run starts, unless a
 * callback on a written frame is meant to strike during it.
 */
#include <QtTest>

#include "BusHarness.h"
#include "BusLog.h"
#include "DispatcherBench.h"
#include "EriScenario.h"
#include "FindTask.h"
#include "Factors.h"
#include "Hardware.h"
#include "Hubs.h"
#include "LabBench.h"
#include "LabReport.h"
#include "LabScenario.h"
#include "LabThread.h"
#include "LossyInstrument.h"
#include "NoteBook.h"
#include "ScriptedCanBusDevice.h"
#include "Settings.h"
#include "SimulatedInstrument.h"
#include "SteppedLoad.h"
#include "TaskFromFields.h"
#include "Support.h"
#include "TaskRun.h"

#include <cmath>
#include <memory>
#include <numeric>

using BusLog::codeOf;
using BusLog::framesOf;
using LabScenario::Fields;
using RowsRelays = QVector<QPair<quint8, quint8>>;
using Rows = QVector<quint8>;
using Relays = QList<int>;
using Verdicts = QVector<bool>;
using Ohms = QVector<double>;
// Column values travel through Qt's meta-type system, so a column type has to be known to it
// before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(Relays)
Q_DECLARE_METATYPE(Verdicts)

namespace {

namespace Sw = Hardware::Switch;
namespace Rx = Hardware::Receiver;
namespace Tx = Hardware::Transmitter;

const quint8 Ping = Hardware::General::Command::Ping;

// How a run with plus ends without a clean end.
enum class PlusEnd { TransmitterSilent, SamplesLost, TransmitterFault, Cancel };

// The relay of each SCfg frame on one row, in the order written.
Relays configured(const QList<QCanBusFrame>& frames, int row)
{
    // Byte 2 of the payload is the row and byte 3 the relay; the casts are needed because at()
    // returns a char. The module is not looked at, so the relays of several blocks, or hubs, run
    // together in one list.
    Relays relays;
    for (const QCanBusFrame& frame : framesOf(frames, Sw::Command::SCfg)) {
        if (quint8(frame.payload().at(2)) == row)
            relays.append(quint8(frame.payload().at(3)));
    }
    return relays;
}

// All but the test number keeps its default. The validation rows rely on this: cycles, samples and
// firstRelay start at 0, so a row that leaves them alone breaks the rules on them.
Fields fields(qint32 test)
{
    Fields f;
    f.test = test;
    return f;
}

// A result line's number: the one before " kOhm".
double lineKiloOhm(const QString& line)
{
    // The pattern skips earlier colons: in "Relays: 4 - 6, Resistance: 999.000 kOhm [FAIL]" the 4
    // is not followed by " kOhm [", so the match moves on to 999.000. A line without a number
    // gives -1.0, which near() refuses for the positive resistances expected here.
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral(": (\\S+) kOhm \\[")).match(line);
    return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
}

// A contact test on hub 1 with plus: two cycles on relay 20.
Fields hubOneContact()
{
    // Hub 1 is valid only through plus, as the server otherwise counts one hub. The second cycle
    // shows where a run ended: stopped in the first, it has configured relay 20 once on a row, not
    // twice.
    Fields f = fields(7);
    f.hub = 1;
    f.plus = true;
    f.firstRelay = 20;
    f.voltageIndex = 100;
    f.cycles = 2;
    return f;
}

// The whole text, any command identifier standing for "<id>": the
// identifiers are drawn from one counter for every task of the program.
QRegularExpression withIdentifiers(const QString& text)
{
    // The text is escaped first so that its brackets, dots and bars match literally. The
    // placeholder must then be searched for in its escaped form too, because escaping may have
    // altered its angle brackets.
    QString pattern = QRegularExpression::escape(text);
    pattern.replace(QRegularExpression::escape(QStringLiteral("<id>")), QStringLiteral("0x[0-9a-f]{2}"));
    // The anchors cover the whole text. With "$" in place of "\z" a report with one more line end
    // at its close would still match.
    return QRegularExpression(QStringLiteral("\\A") + pattern + QStringLiteral("\\z"));
}

// The tolerance scales with the expected value: 999.0 with 0.002 allows 1.998 either way, and an
// expected 0 would allow nothing. A NaN on either side makes the comparison false, so it never
// passes as near.
bool near(double value, double expected, double relative)
{
    return std::fabs(value - expected) <= std::fabs(expected) * relative;
}

// Binary factors for the output current (before doubling) and the input
// voltages, the same on both sides: counts of chosen readings convert
// without rounding, so a ratio can sit exactly on a limit.
void binaryFactors(SimulatedInstrument& instrument)
{
    // A power of two only shifts the exponent, so nothing is rounded. A leak current of 0.5 mA is
    // 0.25 mA before doubling, which is exactly 1024 counts of 1/4096.
    instrument.setCalibrationFactor(Rx::OutputCurrent::Property::HardwareIdentifier, 1.0f / 4096.0f);
    for (const quint8 receiver : Rx::InputVoltage::Property::HardwareIdentifiers)
        instrument.setCalibrationFactor(receiver, 1.0f / 512.0f);
    // Has to follow the settings above: this hands the instrument's factors to the server side,
    // and both must convert with the same ones.
    EriScenario::useFactorsOf(instrument);
}

} // namespace

// Qt Test calls the private slots in the order declared here, and one with a _data partner once
// for each row. init and cleanup run around each of those rows, not just around each function, so
// a row may change settings freely.
class LabThreadTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        EriScenario::restoreDefaults();
        // insulation() compares the whole note, so text left by an earlier test must be gone.
        NoteBook::instance()->clear();
    }
    void cleanup()
    {
        EriScenario::restoreDefaults();
        // receiver() is the one that turns this on. It is undone here and not at the end of that
        // test because a failed QCOMPARE or QVERIFY returns early, while cleanup still runs.
        Support::instance()->setROff(false);
    }

    void validation_data();
    void validation();
    void connection_data();
    void connection();
    void receiver_data();
    void receiver();
    void switchConfiguration();
    void toggle_data();
    void toggle();
    void insulation_data();
    void insulation();
    void integrity_data();
    void integrity();
    void contact_data();
    void contact();
    void extension_data();
    void extension();
    void switchRecovery();
    void externalTransmitterSetIgnored_data();
    void externalTransmitterSetIgnored();
    void failedStepMakesSafe_data();
    void failedStepMakesSafe();
    void plusFailureRecoversHubOne_data();
    void plusFailureRecoversHubOne();
    void cutOffPlusRunGivesHubBack();
    void unresetHubOneWaitsForNextRecovery_data();
    void unresetHubOneWaitsForNextRecovery();
};

// The rows fix the order of the checks as well as the checks: where a task breaks several rules,
// the expected text names the one reported first. The variable f is carried from row to row and
// changed a little at a time, so moving or dropping a row can change the meaning of those after
// it, up to the next call of fields().
void LabThreadTest::validation_data()
{
    QTest::addColumn<Fields>("task");
    QTest::addColumn<QString>("diagnostic"); // empty: the test runs

    // One text covers both ends of the range; %1 takes the refused value. 0 and 501 are refused,
    // while 500 gets through in the rows of test 5.
    const QString samplesRule = QStringLiteral(
        "samples == %1, 0 == samples || samples > Hardware::Receiver::Property::MaxSamples");
    Fields f;

    // The tests are numbered 1 to 16, so 17 and 0 are the nearest numbers outside on either side.
    QTest::newRow("test 17") << fields(17) << QStringLiteral("test == 17");
    QTest::newRow("test 0") << fields(0) << QStringLiteral("test == 0");
    QTest::newRow("test -1") << fields(-1) << QStringLiteral("test == -1");
    QTest::newRow("1 without cycles") << fields(1) << QStringLiteral("test == 1, 0 == cycles");

    f = fields(2);
    f.hardwareIdentifier = 10;
    QTest::newRow("2 no samples") << f << QStringLiteral("test == 2, ") + samplesRule.arg(0);
    f.samples = 501;
    QTest::newRow("2 too many samples") << f << QStringLiteral("test == 2, ") + samplesRule.arg(501);
    // Both the module and the samples are wrong now. The module is reported, so it is checked
    // before the samples.
    f.hardwareIdentifier = 6;
    f.samples = 0;
    QTest::newRow("2 not a receiver") << f
                                      << QStringLiteral("test == 2, hardwareIdentifier == 0x06, "
                                                        "!Assistant::validateReceiverHardwareIdentifier("
                                                        "hardwareIdentifier))");

    // Module 7 is no switch block either, yet the hub is what gets reported. With the hub put
    // right in the next row, the module's turn comes.
    f = fields(3);
    f.hub = 1;
    f.hardwareIdentifier = 7;
    QTest::newRow("3 hub 1 of one") << f << QStringLiteral("test == 3, hub == 1, !Assistant::validateHub(hub)");
    f.hub = 0;
    QTest::newRow("3 not a switch") << f
                                    << QStringLiteral("test == 3, hardwareIdentifier == 0x07, "
                                                      "!Assistant::validateSwitchHardwareIdentifier("
                                                      "hardwareIdentifier))");
    f.hardwareIdentifier = 4;
    QTest::newRow("3 empty lists") << f << QStringLiteral("test == 3, rowsRelays.isEmpty() && rows.isEmpty()");
    // Module 4 begins at relay 16; relay 15 is the last one of module 3. The first pair is valid,
    // so the error for 15 shows that the check goes beyond the first pair of the list.
    f.rowsRelays = RowsRelays{{1, 16}, {2, 15}};
    QTest::newRow("3 relay of another block")
        << f
        << QStringLiteral("test == 3, hardwareIdentifier == 0x04, relay == 15, "
                          "!Assistant::validateSwitchHardwareIdentifierRelay(hardwareIdentifier, relay)");
    // Relay 20 does belong to module 4, so only the row is wrong. Rows run from 0 to 7, which
    // makes 8 the first one refused.
    f.rowsRelays = RowsRelays{{8, 20}};
    QTest::newRow("3 row before relay") << f
                                        << QStringLiteral("test == 3, row == 8, row >= "
                                                          "Hardware::Switch::Property::Rows");
    // The block in the message is the module identifier less 3, here 4 - 3 = 1. Only the blocks of
    // modules 3 and 6 have row-offs, so a list of rows is refused for this one even though row 0
    // exists.
    f.rowsRelays.clear();
    f.rows = Rows{0};
    QTest::newRow("3 block without row-off")
        << f << QStringLiteral("test == 3, block == 0x1, !rows.isEmpty() && !Hardware::Switch::Property::Offs[block]");
    // Module 3 has row-offs, and row 7 with relay 15 is the highest pair it accepts. That leaves
    // row 8 in the second list as the only fault, so both lists have their rows checked.
    f.hardwareIdentifier = 3;
    f.rowsRelays = RowsRelays{{7, 15}};
    f.rows = Rows{0, 8};
    QTest::newRow("3 row to switch off")
        << f << QStringLiteral("test == 3, row == 8, row >= Hardware::Switch::Property::Rows");

    f = fields(4);
    f.cycles = 1;
    f.hub = 1;
    f.plus = true;
    f.hardwareIdentifier = 7;
    QTest::newRow("4 receiver on hub 1")
        << f << QStringLiteral("test == 4, hardwareIdentifier == 0x07, hub == 1, hub != 0");
    // The controller passes on hub 1 where receiver 7 did not. The empty diagnostic tells
    // validation() to expect a report instead of an error.
    f.hardwareIdentifier = 2;
    QTest::newRow("4 controller on hub 1") << f << QString();
    f.hub = 0;
    f.plus = false;
    f.hardwareIdentifier = 1;
    QTest::newRow("4 transmitter on hub 0") << f << QString();
    // The receivers end at 21, so 22 is the first identifier past them. The comma at the end
    // belongs to the expected text, which is compared in full.
    f.hardwareIdentifier = 22;
    QTest::newRow("4 not toggled") << f << QStringLiteral("test == 4, hardwareIdentifier == 0x16,");
    // The module is still 22, so two rules are broken, and the cycles win.
    f.cycles = 0;
    QTest::newRow("4 cycles before module") << f << QStringLiteral("test == 4, 0 == cycles");

    // Test 5 is mended one field at a time. The first row still has 0 samples, yet relay 66 is
    // reported, so the first relay is checked before the samples. Relays run from 0 to 65.
    f = fields(5);
    f.firstRelay = 66;
    QTest::newRow("5 first relay")
        << f << QStringLiteral("test == 5, firstRelay == 66, !Assistant::validateSwitchRelay(firstRelay)");
    f.firstRelay = 5;
    QTest::newRow("5 samples") << f << QStringLiteral("test == 5, ") + samplesRule.arg(0);
    f.samples = 500;
    f.voltageIndex = 2048;
    QTest::newRow("5 voltage index")
        << f << QStringLiteral("test == 5, voltageIndex == 2048, !Assistant::validateVoltageIndex(voltageIndex)");
    // 2047 is the highest index accepted, so this row gets past the voltage check and on to the
    // last relay.
    f.voltageIndex = 2047;
    f.lastRelay = 66;
    QTest::newRow("5 last relay")
        << f << QStringLiteral("test == 5, lastRelay == 66, !Assistant::validateSwitchRelay(lastRelay)");
    // Equal relays are refused as well: the first must be strictly below the last, or there is no
    // pair to measure.
    f.lastRelay = 5;
    QTest::newRow("5 relay order")
        << f << QStringLiteral("test == 5, firstRelay == 5, lastRelay == 5, firstRelay >= lastRelay");

    // Relays 0 to 16 are 17 relays, which cannot be split into two equal halves. The difference
    // between last and first must therefore be odd.
    f = fields(6);
    f.lastRelay = 16;
    QTest::newRow("6 odd relay count")
        << f << QStringLiteral("test == 6, firstRelay == 0, lastRelay == 16, (lastRelay - firstRelay) % 2 != 0");
    // Relays 4 and 5 make one relay per half, but a step needs two neighbouring relays in each
    // half. Four relays, a difference of 3, are the least; integrity() runs that smallest case
    // with 10 to 13.
    f.firstRelay = 4;
    f.lastRelay = 5;
    QTest::newRow("6 one relay per half")
        << f << QStringLiteral("test == 6, firstRelay == 4, lastRelay == 5, lastRelay - firstRelay < 3");

    // Relay 66 is wrong as well, but the missing cycles are reported first.
    f = fields(7);
    f.firstRelay = 66;
    QTest::newRow("7 cycles before relay") << f << QStringLiteral("test == 7, 0 == cycles");

    // Both relays are out of range and the first is named. Later rows correct the relays while the
    // cycles stay at 0, which shows that test 9 looks at the cycles last, unlike test 7.
    f = fields(9);
    f.firstRelay = 66;
    f.lastRelay = 70;
    QTest::newRow("9 first relay")
        << f << QStringLiteral("test == 9, firstRelay == 66, !Assistant::validateSwitchRelay(firstRelay)");
    f.firstRelay = 5;
    f.lastRelay = 5;
    QTest::newRow("9 relay order")
        << f << QStringLiteral("test == 9, firstRelay == 5, lastRelay == 5, firstRelay >= lastRelay");
    f.lastRelay = 6;
    QTest::newRow("9 cycles last") << f << QStringLiteral("test == 9, 0 == cycles");

    f = fields(14);
    f.hub = 4;
    QTest::newRow("14 hub") << f << QStringLiteral("test == 14, hub == 4, !Assistant::validateHub(hub)");
    f = fields(12);
    f.samples = 1;
    f.voltageIndex = 3000;
    QTest::newRow("12 voltage index")
        << f << QStringLiteral("test == 12, voltageIndex == 3000, !Assistant::validateVoltageIndex(voltageIndex)");

    // 39 and 19 are one below their limits, and 40 and 20 get past them in the rows that follow.
    // In the last row the cycles are still 0, yet the voltage index is reported.
    f = fields(16);
    f.pulse = 39;
    QTest::newRow("16 pulse")
        << f << QStringLiteral("test == 16, pulse == 39, pulse < Hardware::Transmitter::Property::StartTime");
    f.pulse = 40;
    f.pause = 19;
    QTest::newRow("16 pause")
        << f << QStringLiteral("test == 16, pause == 19, pause < Hardware::Transmitter::Property::MinPause");
    f.pause = 20;
    f.voltageIndex = 2048;
    QTest::newRow("16 voltage index before cycles")
        << f << QStringLiteral("test == 16, voltageIndex == 2048, !Assistant::validateVoltageIndex(voltageIndex)");
}

// A row with a diagnostic must end in just that error with the bus untouched; a row without one
// must run and report.
void LabThreadTest::validation()
{
    QFETCH(Fields, task);
    QFETCH(QString, diagnostic);

    // The instrument has two hubs while the server counts one. That gap is why hub 1 is refused in
    // the rows without plus although the device has it.
    SimulatedInstrument instrument(2, HalfSpaceModel());
    const TaskRun result = LabBench::run(instrument, task);
    QCOMPARE(result.finalSignals, 1);
    // Some rows set plus, which raises the count for the run. It must be back at 1 afterwards,
    // whether the task was refused or carried out.
    QCOMPARE(Hubs::instance()->hubs(), quint8(1));
    if (diagnostic.isEmpty()) {
        // Test 4 toggles switch blocks only: nothing is sent for others.
        QVERIFY2(result.reported, qPrintable(result.error));
        // The task is valid and gives a report, but a test that toggled nothing must not count as
        // passed.
        QVERIFY(!result.report<LabReport>().ok());
        QCOMPARE(instrument.written().size(), 0);
        return;
    }
    // The whole text is compared, so a second diagnostic added after the first would fail here.
    QCOMPARE(result.error, QStringLiteral("Invalid task\nLabThread::validateTask, ") + diagnostic);
    QCOMPARE(instrument.written().size(), 0);
}

// Each row changes only the answer to the first echo frame. If that is refused the run stops after
// one frame; if accepted, all five cycles go out.
void LabThreadTest::connection_data()
{
    QTest::addColumn<bool>("convert");
    QTest::addColumn<QByteArray>("echo"); // the answer to 77's first echo frame
    QTest::addColumn<int>("echoes");      // echo frames written
    QTest::addColumn<bool>("ok");

    QTest::newRow("echoed") << true << QByteArray::fromHex("cccccccccccc") << 5 << true;
    // The echoed data bytes are taken, not compared.
    QTest::newRow("other data") << false << QByteArray::fromHex("cccc00000000") << 5 << true;
    // An answer must have six bytes, and its first two must be those sent. Five matching bytes
    // fail on length, and "cccd" fails on the second byte, while the four data bytes after them
    // may differ.
    QTest::newRow("five bytes") << false << QByteArray::fromHex("cccccccccc") << 1 << false;
    QTest::newRow("other identifier") << false << QByteArray::fromHex("cccdcccccccc") << 1 << false;
}

// A scripted device answers the echo frames, and the complete list of frames written is compared,
// so an extra frame fails as surely as a missing one.
void LabThreadTest::connection()
{
    QFETCH(bool, convert);
    QFETCH(QByteArray, echo);
    QFETCH(int, echoes);
    QFETCH(bool, ok);

    ScriptedCanBusDevice device;
    bool first = true;
    // Only six-byte frames to 277 to 280 are answered. The two short frames sent with convert get
    // an empty list, meaning no reply. The first echo frame gets the row's bytes; later ones are
    // sent back unchanged.
    device.setResponder([&first, echo](const QCanBusFrame& frame) {
        if (frame.frameId() < 277 || frame.frameId() > 280 || frame.payload().size() != 6)
            return QList<QCanBusFrame>();
        const QByteArray payload = first ? echo : frame.payload();
        first = false;
        return QList<QCanBusFrame>{QCanBusFrame(frame.frameId(), payload)};
    });
    Fields f = fields(1);
    f.cycles = 5;
    f.convert = convert;
    const TaskRun result = LabBench::run(device, f);

    QStringList expected;
    // With convert, two short frames go out ahead of the echo frames, and their order matters to
    // the comparison.
    if (convert)
        expected << QStringLiteral("199 cccc") << QStringLiteral("99 cccc");
    // The cycles step through four identifiers, and the repeated byte rises along with them from
    // cc to cf. The fifth cycle wraps round to 277 and cc.
    const QStringList echoFrames = {QStringLiteral("277 cccccccccccc"), QStringLiteral("278 cdcdcdcdcdcd"),
                                    QStringLiteral("279 cececececece"), QStringLiteral("280 cfcfcfcfcfcf"),
                                    QStringLiteral("277 cccccccccccc")};
    expected << echoFrames.mid(0, echoes);
    QStringList written;
    for (const QCanBusFrame& frame : device.written())
        written << QString::number(frame.frameId()) + QLatin1Char(' ') + QString::fromLatin1(frame.payload().toHex());
    QCOMPARE(written, expected);
    if (ok) {
        QVERIFY2(result.reported, qPrintable(result.error));
        QVERIFY(result.report<LabReport>().ok());
    } else {
        QVERIFY(!result.reported);
        // Only the first line of the error is fixed here; the details after the line end are left
        // open.
        QVERIFY2(result.error.startsWith(QStringLiteral("Can not receive frame\n")), qPrintable(result.error));
    }
}

// Receiver 9 is the one under test and answers in each row. In "alone" nothing else answers, so
// there is no other receiver to switch off.
void LabThreadTest::receiver_data()
{
    QTest::addColumn<Relays>("answering"); // receivers that answer a ping
    QTest::addColumn<bool>("convert");
    QTest::addColumn<bool>("rOff"); // the receivers accept ROff

    QTest::newRow("raw, two others answer") << Relays{7, 9, 12} << false << false;
    QTest::newRow("converted, two others answer") << Relays{7, 9, 12} << true << false;
    QTest::newRow("alone") << Relays{9} << false << false;
    QTest::newRow("receivers accept ROff") << Relays{7, 9, 12} << true << true;
}

// Samples one receiver and checks three things: which receivers were switched, the wait after the
// switching, and that the report carries the very values the receiver sent.
void LabThreadTest::receiver()
{
    QFETCH(Relays, answering);
    QFETCH(bool, convert);
    QFETCH(bool, rOff);

    Support::instance()->setROff(rOff);
    SimulatedInstrument instrument;
    instrument.setFastSampling(true);
    // Noise makes the samples differ from one another, so that swapped or repeated samples can
    // show up in the final comparison.
    instrument.setInputNoise(50.0, 3);
    // The loop covers all receivers, 7 to 21. Those the row does not list are made silent, so the
    // run has to cope with receivers that are absent.
    for (quint8 receiver = 7; receiver <= 21; ++receiver) {
        if (!answering.contains(receiver))
            instrument.setReplyFault(0, receiver, SimulatedInstrument::ReplyFault::Silent);
    }
    EriScenario::useFactorsOf(instrument);
    Fields f = fields(2);
    f.hardwareIdentifier = 9;
    f.samples = 6;
    f.convert = convert;
    const TaskRun result = LabBench::run(instrument, f);
    QVERIFY2(result.reported, qPrintable(result.error));
    const LabReport report = result.report<LabReport>();
    QVERIFY(report.ok());

    // Only the receivers that answered are switched off; 9 is switched on.
    QStringList switched;
    // The result reads module=state, taken from byte 2: 1 for on and 0 for off. The order of
    // switching is not part of the check, so both lists are sorted as text before they are
    // compared.
    for (const QCanBusFrame& frame : framesOf(instrument.written(), Rx::Command::RSet))
        switched << QStringLiteral("%1=%2").arg(frame.frameId()).arg(int(frame.payload().at(2)));
    switched.sort();
    QStringList expected{QStringLiteral("9=1")};
    for (const int other : answering) {
        if (other != 9)
            expected << QStringLiteral("%1=0").arg(other);
    }
    expected.sort();
    QCOMPARE(switched, expected);
    // Where the receivers take ROff, they get 10 ms after the switching.
    if (rOff) {
        const QList<QCanBusFrame> written = instrument.written();
        // Measured from the last RSet to the first RRate, so the wait has to come after all the
        // switching and not just after the first receiver.
        const double on = BusLog::milliseconds(framesOf(written, Rx::Command::RSet).last());
        const double rate = BusLog::milliseconds(framesOf(written, Rx::Command::RRate).first());
        QVERIFY2(rate - on >= 10.0, qPrintable(QString::number(rate - on)));
    }

    // The samples are what receiver 9 sent, in order, raw or converted.
    QVector<float> sent;
    // The expected samples are rebuilt from the frames the simulation sent, without using the
    // server's own conversion.
    for (const QCanBusFrame& frame : instrument.sent()) {
        if (frame.frameId() != 9 || codeOf(frame) != Rx::Message::RSample)
            continue;
        const QByteArray p = frame.payload();
        // Bytes 1 to 3 hold a 24-bit count, highest byte first, in two's complement. Bit 23 is the
        // sign: ff ff fe is 16777214, less 16777216 gives -2. The casts keep a byte above 7f from
        // being sign-extended before the shift.
        qint32 count = (quint8(p.at(1)) << 16) | (quint8(p.at(2)) << 8) | quint8(p.at(3));
        if (count & 0x800000)
            count -= 0x1000000;
        // The product is taken in float, the type in which the report holds its samples, so the
        // final comparison needs no tolerance of its own.
        sent << (convert ? float(count) * instrument.calibrationFactor(9) : float(count));
    }
    QCOMPARE(sent.size(), 6);
    // Guards the comparison below: if all counts were 0, raw and converted samples would be equal
    // and a wrong conversion would pass.
    QVERIFY(std::any_of(sent.cbegin(), sent.cend(), [](float value) { return value != 0.0f; }));
    QCOMPARE(report.samples(), sent);
}

// Gives one block row-offs and relays in the same task and fixes the order of the frames as well
// as the state they leave behind.
void LabThreadTest::switchConfiguration()
{
    SimulatedInstrument instrument;
    Fields f = fields(3);
    f.hardwareIdentifier = 3;
    f.rows = Rows{0, 7};
    f.rowsRelays = RowsRelays{{1, 2}, {3, 15}};
    const TaskRun result = LabBench::run(instrument, f);
    QVERIFY2(result.reported, qPrintable(result.error));
    QVERIFY(result.report<LabReport>().ok());

    QStringList written;
    // Byte 1 is left out because it is the command identifier, which changes from run to run. What
    // remains is the module, the command code and its arguments: "3 30030f" puts relay 15 on row
    // 3.
    for (const QCanBusFrame& frame : instrument.written())
        written << QString::number(frame.frameId()) + QLatin1Char(' ')
                       + QString::fromLatin1(frame.payload().left(1).toHex() + frame.payload().mid(2).toHex());
    // The block is reset (32) before anything is configured. The row-offs (33) come next, then the
    // relays (30), and one apply (31) at the end covers the whole set.
    QCOMPARE(written, (QStringList{QStringLiteral("3 00"), QStringLiteral("3 32"), QStringLiteral("3 3300"),
                                   QStringLiteral("3 3307"), QStringLiteral("3 300102"), QStringLiteral("3 30030f"),
                                   QStringLiteral("3 31")}));
    // The configuration stays in force after the task.
    QVERIFY(instrument.relay(0, 1, 2));
    QVERIFY(instrument.relay(0, 3, 15));
    QVERIFY(instrument.rowOff(0, 3, 0));
    QVERIFY(instrument.rowOff(0, 3, 7));
}

// Blocks differ in size and in having row-offs, so one block of each kind is run: module 3 with 16
// relays and row-offs, module 5 with 17 relays and none.
void LabThreadTest::toggle_data()
{
    QTest::addColumn<int>("identifier");
    QTest::addColumn<int>("relays");
    QTest::addColumn<bool>("rowOff");

    QTest::newRow("block 1") << 3 << 16 << true;
    QTest::newRow("block 3") << 5 << 17 << false;
}

void LabThreadTest::toggle()
{
    QFETCH(int, identifier);
    QFETCH(int, relays);
    QFETCH(bool, rowOff);

    SimulatedInstrument instrument(2, HalfSpaceModel());
    Fields f = fields(4);
    f.hub = 1;
    f.plus = true;
    f.hardwareIdentifier = quint8(identifier);
    f.cycles = 1;
    const TaskRun result = LabBench::run(instrument, f);
    QVERIFY2(result.reported, qPrintable(result.error));
    QVERIFY(result.report<LabReport>().ok());

    const QList<QCanBusFrame> written = instrument.written();
    // Frame identifiers on hub 1 are the module's plus 100. With plus, no frame may go to hub 0 or
    // to another block.
    for (const QCanBusFrame& frame : written)
        QCOMPARE(frame.frameId(), quint32(100 + identifier));
    // Each relay is one step, and the row-offs together make one more. Module 3 has 16 + 1 = 17
    // steps, hence 128 relay frames, 17 applies and 18 resets; module 5 has 17 steps, 136 relay
    // frames and 18 resets.
    const int steps = relays + (rowOff ? 1 : 0);
    QCOMPARE(framesOf(written, Sw::Command::SOff).size(), rowOff ? 8 : 0);
    QCOMPARE(framesOf(written, Sw::Command::SCfg).size(), 8 * relays);
    QCOMPARE(framesOf(written, Sw::Command::SApply).size(), steps);
    // One reset more than there are steps, so that a relay from one step is not still closed in
    // the next.
    QCOMPARE(framesOf(written, Sw::Command::SReset).size(), 1 + steps);
    // Each relay goes onto all eight rows at once.
    const Relays firstRow = configured(written, 0);
    QCOMPARE(firstRow.size(), relays);
    // FirstRelays is indexed by block, and the blocks start at module 3, hence the subtraction.
    QCOMPARE(firstRow.first(), int(Sw::Property::FirstRelays[identifier - 3]));
    QCOMPARE(configured(written, 7), firstRow);
    QVERIFY(instrument.protocolErrors().isEmpty());
}

// The limit is 1000 kOhm, and a pair fails only below it: 999000 ohm is just under and exactly
// 1000000 ohm passes. The contact resistance of 1e15 ohm keeps the ground out of the result, so
// that only the leak counts.
void LabThreadTest::insulation_data()
{
    QTest::addColumn<double>("contact"); // ohm; huge: a cable in the air
    QTest::addColumn<int>("leakFirst");  // -1: no leak
    QTest::addColumn<int>("leakSecond");
    QTest::addColumn<double>("leak"); // ohm
    QTest::addColumn<int>("voltageIndex");
    QTest::addColumn<QStringList>("pairs");    // "b - k" of the failed pairs
    QTest::addColumn<QList<double>>("kiloOhm"); // their resistance; NaN: not a number

    QTest::newRow("insulated") << 1e15 << -1 << -1 << 0.0 << 2047 << QStringList() << QList<double>();
    QTest::newRow("leaking pair") << 1e15 << 4 << 6 << 999000.0 << 2047 << QStringList{QStringLiteral("4 - 6")}
                                  << QList<double>{999.0};
    // 500000 mV drive exactly 0.5 mA: 1000000 ohm is no failure.
    QTest::newRow("leak at the limit") << 1e15 << 4 << 6 << 1000000.0 << 2047 << QStringList() << QList<double>();
    // The expected values come from the same model that the simulation uses, turned from ohm into
    // kilo-ohm. The pair 5 - 6 is expected to equal 4 - 5, since both are neighbours.
    const double ground = HalfSpaceModel().loadResistance(HubElectrode(0, 4), HubElectrode(0, 5)) / 1000.0;
    const double ground2 = HalfSpaceModel().loadResistance(HubElectrode(0, 4), HubElectrode(0, 6)) / 1000.0;
    QTest::newRow("in the ground") << 100.0 << -1 << -1 << 0.0 << 2047
                                   << QStringList{QStringLiteral("4 - 5"), QStringLiteral("4 - 6"),
                                                  QStringLiteral("5 - 6")}
                                   << QList<double>{ground, ground2, ground};
    // No voltage, no current: nothing was measured, which is no pass.
    QTest::newRow("no voltage") << 100.0 << -1 << -1 << 0.0 << 0
                                << QStringList{QStringLiteral("4 - 5"), QStringLiteral("4 - 6"),
                                               QStringLiteral("5 - 6")}
                                << QList<double>{NAN, NAN, NAN};
}

// Measures the three pairs of relays 4, 5 and 6 and checks the verdict, the failed pairs listed,
// and the transmitter at rest afterwards.
void LabThreadTest::insulation()
{
    QFETCH(double, contact);
    QFETCH(int, leakFirst);
    QFETCH(int, leakSecond);
    QFETCH(double, leak);
    QFETCH(int, voltageIndex);
    QFETCH(QStringList, pairs);
    QFETCH(QList<double>, kiloOhm);

    HalfSpaceModel model;
    model.setContactResistance(contact);
    SimulatedInstrument instrument(1, model);
    instrument.setFastSampling(true);
    if (leakFirst >= 0)
        instrument.setLeak(0, quint8(leakFirst), quint8(leakSecond), leak);
    // The row at the limit depends on this: with factors that round, 1000000 ohm could come out a
    // hair below the limit and fail.
    binaryFactors(instrument);
    Fields f = fields(5);
    f.firstRelay = 4;
    f.lastRelay = 6;
    f.samples = 3;
    f.voltageIndex = quint16(voltageIndex);
    const TaskRun result = LabBench::run(instrument, f);
    QVERIFY2(result.reported, qPrintable(result.error));
    const LabReport report = result.report<LabReport>();

    // Every pair once, b ascending, then k.
    QCOMPARE(configured(instrument.written(), 0), (Relays{4, 5, 4, 6, 5, 6}));
    // The note names the last pair measured, so it shows 5 - 6 whichever pair has failed.
    QCOMPARE(NoteBook::instance()->note(), QStringLiteral("A - B: 5 - 6"));
    const QStringList lines = report.text().split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), pairs.isEmpty() ? QStringLiteral("OK") : QStringLiteral("FAIL"));
    QCOMPARE(report.ok(), pairs.isEmpty());
    // Passing pairs are not listed. A sound cable gives the verdict alone, and three failed pairs
    // give four lines.
    QCOMPARE(lines.size(), pairs.size() + 1);
    for (int i = 0; i < pairs.size(); ++i) {
        const QString& line = lines.at(i + 1);
        QVERIFY2(line.startsWith(QStringLiteral("Relays: %1, Resistance: ").arg(pairs.at(i))), qPrintable(line));
        QVERIFY2(line.endsWith(QStringLiteral(" kOhm [FAIL]")), qPrintable(line));
        // A NaN is unequal even to itself, so near() would refuse it; the text is searched
        // instead. It arises from 0 mV over 0 mA.
        if (std::isnan(kiloOhm.at(i)))
            QVERIFY2(line.contains(QStringLiteral(": nan kOhm")), qPrintable(line));
        else
            QVERIFY2(near(lineKiloOhm(line), kiloOhm.at(i), 0.002), qPrintable(line));
    }
    QCOMPARE(instrument.transmitterPolarity(), 0);
    QVERIFY(instrument.transmitterDischarged());
}

// The range is split into halves, and a step takes two neighbours in each. For 0 to 15 the half is
// 8, so step s uses relays s, s + 1, s + 8 and s + 9, which makes 7 steps.
void LabThreadTest::integrity_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<Relays>("broken");
    QTest::addColumn<Verdicts>("passes"); // per step
    QTest::addColumn<bool>("unreadable"); // the receivers' factors not numbers

    const Verdicts sound(7, true);
    QTest::newRow("sound") << 0 << 15 << Relays() << sound << false;
    // Relay 3 takes part in step 2, as the upper of 2 - 3, and in step 3, as the lower of 3 - 4,
    // so one broken conductor fails two steps in a row.
    QTest::newRow("broken lower conductor") << 0 << 15 << Relays{3}
                                            << Verdicts{true, true, false, false, true, true, true} << false;
    // Relay 12 is in the second half: step 3 uses 11 - 12 and step 4 uses 12 - 13. A break there
    // fails the steps of its partner, relay 4.
    QTest::newRow("broken upper conductor") << 0 << 15 << Relays{12}
                                            << Verdicts{true, true, true, false, false, true, true} << false;
    QTest::newRow("one step") << 10 << 13 << Relays() << Verdicts{true} << false;
    QTest::newRow("unreadable voltage") << 0 << 15 << Relays() << Verdicts(7, false) << true;
}

void LabThreadTest::integrity()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(Relays, broken);
    QFETCH(Verdicts, passes);
    QFETCH(bool, unreadable);

    // A loop-back plug joins the conductors of the two halves end to end:
    // each upper relay meets the ground where its lower partner does.
    HalfSpaceModel model(100.0, 1.0, 0.0);
    // For 0 to 15 this gives 8, and relay 8 is placed where relay 0 is, up to relay 15 where relay
    // 7 is. For 10 to 13 it gives 2.
    const int half = (last - first + 1) / 2;
    for (int relay = first + half; relay <= last; ++relay)
        model.setPosition(HubElectrode(0, quint8(relay)), model.position(HubElectrode(0, quint8(relay - half))));
    SimulatedInstrument instrument(1, model);
    instrument.setFastSampling(true);
    for (const int relay : broken)
        instrument.setBrokenConductor(0, quint8(relay));
    EriScenario::useFactorsOf(instrument);
    if (unreadable) {
        // Must come after useFactorsOf, which would otherwise put real factors back. The server's
        // readings turn into NaN, no comparison with a NaN holds, and so each step fails although
        // the cable is sound.
        for (quint8 receiver = 7; receiver <= 21; ++receiver)
            Factors::instance()->addHardwareIdentifierFactor(receiver, NAN);
    }
    Fields f = fields(6);
    f.firstRelay = quint8(first);
    f.lastRelay = quint8(last);
    const TaskRun result = LabBench::run(instrument, f);
    QVERIFY2(result.reported, qPrintable(result.error));
    const LabReport report = result.report<LabReport>();

    const bool ok = !passes.contains(false);
    QString expected = ok ? QStringLiteral("OK") : QStringLiteral("FAIL");
    for (int step = 0; step < passes.size(); ++step) {
        // Step 2 of 0 to 15 gives "Relays: 2 - 3 / 10 - 11". Unlike the insulation test, the
        // report lists the steps that passed as well.
        const int b = first + step;
        expected += QStringLiteral("\nRelays: %1 - %2 / %3 - %4, Input voltage: %5 mV [%6]")
                        .arg(b)
                        .arg(b + 1)
                        .arg(b + half)
                        .arg(b + half + 1)
                        .arg(unreadable ? QStringLiteral("nan")
                                        : passes.at(step) ? QStringLiteral("20000.000") : QStringLiteral("0.000"))
                        .arg(passes.at(step) ? QStringLiteral("OK") : QStringLiteral("FAIL"));
    }
    QCOMPARE(report.text(), expected);
    QCOMPARE(report.ok(), ok);
    // One pulse for each step: a failed step neither ends the test nor is tried again.
    QCOMPARE(framesOf(instrument.written(), Tx::Command::TAB).size(), passes.size());
}

void LabThreadTest::contact_data()
{
    QTest::addColumn<bool>("broken");
    QTest::addColumn<bool>("tanrow");
    QTest::addColumn<Ohms>("loads"); // bench resistor per cycle, on the broken conductor
    QTest::newRow("sound relay") << false << false << Ohms();
    // Nothing flows: the ratio is carried as it is.
    QTest::newRow("broken conductor") << true << false << Ohms();
    // The external transmitter setting changes nothing: the check drives
    // the transmitter itself and only pings the controller.
    QTest::newRow("sound relay, external transmitter set") << false << true << Ohms();
    // The largest ratio of all cycles, wherever it came.
    QTest::newRow("ratios 10, 30, 20") << true << false << Ohms{10.0, 30.0, 20.0};
}

// Runs three cycles on relay 5 and checks the single number reported, which is the largest ratio
// of voltage to current among the cycles. The report counts as ok even when that ratio is
// infinite; the test hands over the number without judging it.
void LabThreadTest::contact()
{
    QFETCH(bool, broken);
    QFETCH(bool, tanrow);
    QFETCH(Ohms, loads);

    Settings::instance()->setTanrow(tanrow);
    // A step pairs a load with a voltage of 10000 mV, so 30 ohm draws about 333 mA and gives the
    // ratio 30.
    QVector<SteppedLoad::Step> steps;
    for (const double ohm : loads)
        steps.append({ohm, 10000.0});
    // The stepped device is used only when the row lists loads. Both kinds are reached through the
    // base class, so the rest of the test is the same for them.
    const std::unique_ptr<SimulatedInstrument> device =
        steps.isEmpty() ? std::make_unique<SimulatedInstrument>() : std::make_unique<SteppedLoad>(steps, 1);
    SimulatedInstrument& instrument = *device;
    instrument.setFastSampling(true);
    // With loads given as well, the broken conductor leaves the bench resistor as the only path,
    // so the ratio is the resistor's own value.
    if (broken)
        instrument.setBrokenConductor(0, 5);
    EriScenario::useFactorsOf(instrument);
    Fields f = fields(7);
    f.firstRelay = 5;
    f.voltageIndex = 1000;
    f.cycles = 3;
    const TaskRun result = LabBench::run(instrument, f);
    QVERIFY2(result.reported, qPrintable(result.error));
    const LabReport report = result.report<LabReport>();
    QVERIFY(report.ok());
    QCOMPARE(report.samples().size(), 1);
    // The relay is configured afresh in each cycle rather than left closed, so the contact is made
    // three times.
    QCOMPARE(configured(instrument.written(), 0), (Relays{5, 5, 5}));
    for (const QCanBusFrame& frame : instrument.written()) {
        if (frame.frameId() == Hardware::TransmitterController::Property::HardwareIdentifier)
            QCOMPARE(codeOf(frame), Ping);
    }
    QCOMPARE(framesOf(instrument.written(), Tx::Command::TAB).size(), 3);
    if (!loads.isEmpty()) {
        // 30 sits in the middle cycle, so a test that kept the first, the last or the mean ratio
        // (10, 20 and 20) would fail.
        QVERIFY2(near(report.samples().first(), 30.0, 1e-4), qPrintable(QString::number(report.samples().first())));
        return;
    }
    if (broken) {
        // A voltage over no current divides to infinity. It would be NaN only if the voltage were
        // zero too.
        QVERIFY(std::isinf(report.samples().first()));
        return;
    }
    // One relay shorts the output: the current reads full scale.
    const double current = 8388607.0 * instrument.calibrationFactor(7) * 2.0;
    QVERIFY2(near(report.samples().first(), 1000.0 / 2047.0 * 500000.0 / current, 1e-4),
             qPrintable(QString::number(report.samples().first())));
}

void LabThreadTest::extension_data()
{
    QTest::addColumn<Ohms>("plug");
    QTest::addColumn<Verdicts>("passes"); // per channel

    // Channel 1 is nominally 400 ohm and the other twelve are 1200 ohm, so the same difference in
    // ohm weighs three times as much on channel 1.
    Ohms nominal(13, 1200.0);
    nominal[0] = 400.0;
    QTest::newRow("nominal") << nominal << Verdicts(13, true);
    // 450 is 12.5 % above 400 and 1400 is 16.7 % above 1200, so both fail. 1100 is 8.3 % below
    // 1200 and passes, which is why only two verdicts are changed.
    Ohms off = nominal;
    off[0] = 450.0;
    off[1] = 1100.0;
    off[12] = 1400.0;
    Verdicts passes(13, true);
    passes[0] = false;
    passes[12] = false;
    QTest::newRow("two channels off") << off << passes;
    // A tenth off the nominal value still passes.
    Ohms limit = nominal;
    // 440 is a tenth above 400 and 1080 a tenth below 1200, so the limit counts as a pass on both
    // sides. 441, in the next row, is the first step beyond it.
    limit[0] = 440.0;
    limit[1] = 1080.0;
    QTest::newRow("at the limits") << limit << Verdicts(13, true);
    Ohms beyond = nominal;
    beyond[0] = 441.0;
    Verdicts first(13, true);
    first[0] = false;
    QTest::newRow("channel 1 beyond the limit") << beyond << first;
    // No plug, no current: not a number on every channel, and no pass.
    QTest::newRow("no plug") << Ohms() << Verdicts(13, false);
}

// Sends a known current through a plug of thirteen resistors and compares each channel's
// resistance and verdict.
void LabThreadTest::extension()
{
    QFETCH(Ohms, plug);
    QFETCH(Verdicts, passes);

    SimulatedInstrument instrument;
    instrument.setFastSampling(true);
    instrument.setExtensionPlug(plug);
    // 4 mA through the plug: every drop and the current convert exactly.
    instrument.setTransmitterVoltage(4.0 * std::accumulate(plug.cbegin(), plug.cend(), 0.0));
    // At 4 mA a resistor of 440 ohm drops 1760 mV, which is 901120 counts of 1/512, and the halved
    // current of 2 mA is 8192 counts of 1/4096. Both are whole numbers, so the ratio lands on the
    // limit and not beside it. An empty plug sums to 0 mV, which leads to the NaN row.
    binaryFactors(instrument);
    const TaskRun result = LabBench::run(instrument, fields(8));
    QVERIFY2(result.reported, qPrintable(result.error));
    const LabReport report = result.report<LabReport>();

    const bool ok = !passes.contains(false);
    QCOMPARE(report.ok(), ok);
    const QStringList lines = report.text().split(QLatin1Char('\n'));
    // The verdict and thirteen channels: channels that pass are listed too, so a line's index
    // equals its channel number.
    QCOMPARE(lines.size(), 14);
    QCOMPARE(lines.first(), ok ? QStringLiteral("OK") : QStringLiteral("FAIL"));
    for (int channel = 1; channel <= 13; ++channel) {
        const QString& line = lines.at(channel);
        QVERIFY2(line.startsWith(QStringLiteral("Channel: %1, Resistance: ").arg(channel)), qPrintable(line));
        QVERIFY2(line.endsWith(passes.at(channel - 1) ? QStringLiteral(" kOhm [OK]") : QStringLiteral(" kOhm [FAIL]")),
                 qPrintable(line));
        if (plug.isEmpty())
            QVERIFY2(line.contains(QStringLiteral(": nan kOhm")), qPrintable(line));
        else
            QVERIFY2(near(lineKiloOhm(line), plug.at(channel - 1) / 1000.0, 0.003), qPrintable(line));
    }
    // The plug carries the current: no relay is closed.
    QCOMPARE(framesOf(instrument.written(), Sw::Command::SCfg).size(), 0);
}

// Runs test 14 on hub 1 and counts the frames to show that all rows and relays of that hub are
// worked through.
void LabThreadTest::switchRecovery()
{
    SimulatedInstrument instrument(2, HalfSpaceModel());
    Fields f = fields(14);
    f.hub = 1;
    f.plus = true;
    f.cycles = 1;
    const TaskRun result = LabBench::run(instrument, f);
    QVERIFY2(result.reported, qPrintable(result.error));
    const LabReport report = result.report<LabReport>();
    QVERIFY(report.ok());
    QCOMPARE(report.text(), QStringLiteral("OK"));

    const QList<QCanBusFrame> written = instrument.written();
    // Only the switch blocks of the task's hub are asked and switched.
    QList<quint32> pinged;
    for (const QCanBusFrame& frame : framesOf(written, Ping))
        pinged << frame.frameId();
    std::sort(pinged.begin(), pinged.end());
    QCOMPARE(pinged, (QList<quint32>{103, 104, 105, 106}));
    // Covers all commands, not just the pings: neither the transmitter nor any module of hub 0 may
    // be addressed.
    for (const QCanBusFrame& frame : written)
        QVERIFY2(frame.frameId() >= 103 && frame.frameId() <= 106, qPrintable(QString::number(frame.frameId())));
    // 8 rows of 66 relays make 528 frames. The count for each row follows, as a total alone would
    // not notice a relay missing on one row and doubled on another.
    QCOMPARE(framesOf(written, Sw::Command::SCfg).size(), 8 * 66);
    for (int row = 0; row < 8; ++row)
        QCOMPARE(configured(written, row).size(), 66);
    QList<quint32> offs;
    for (const QCanBusFrame& frame : framesOf(written, Sw::Command::SOff))
        offs << frame.frameId();
    // Only the first and the last block have row-offs, one for each of the 8 rows. The total of 16
    // rules out any sent to 104 or 105.
    QCOMPARE(offs.count(103), 8);
    QCOMPARE(offs.count(106), 8);
    QCOMPARE(offs.size(), 16);
    // One apply for each row on each of the four blocks: 32, far fewer than the 528 relay frames,
    // so relays are applied in groups.
    QCOMPARE(framesOf(written, Sw::Command::SApply).size(), 8 * 4);
    // The last relay on the last row stands for the rest: nothing may stay closed once the test is
    // over.
    QVERIFY(!instrument.relay(1, 7, 65));
}

void LabThreadTest::externalTransmitterSetIgnored_data()
{
    QTest::addColumn<Fields>("task");

    // A row stores a copy of f, so it can be changed for the next one. Test 11 thus runs with the
    // same relays and cycles as test 9.
    Fields f = fields(9);
    f.firstRelay = 3;
    f.lastRelay = 4;
    f.cycles = 1;
    QTest::newRow("full switch") << f;
    f.test = 11;
    QTest::newRow("quick switch") << f;
    f = fields(10);
    f.cycles = 1;
    QTest::newRow("multi-hub switch") << f;
    f = fields(12);
    f.samples = 1;
    f.voltageIndex = 51;
    QTest::newRow("receiver calibration") << f;
    QTest::newRow("receiver polarity") << fields(13);
}

// These tests drive the transmitter themselves, whatever the external
// transmitter setting holds: the controller is only asked for.
void LabThreadTest::externalTransmitterSetIgnored()
{
    QFETCH(Fields, task);

    Settings::instance()->setTanrow(true);
    SimulatedInstrument instrument;
    instrument.setOutputLoad(47.0);
    EriScenario::prepareFast(instrument);
    const TaskRun result = LabBench::run(instrument, task);
    QVERIFY2(result.reported, qPrintable(result.error));
    const QList<QCanBusFrame> written = instrument.written();
    QCOMPARE(LabBench::commandsBesidesPing(written, Hardware::TransmitterController::Property::HardwareIdentifier),
             QList<quint8>());
    // Without this the check on the controller would also pass for a test that drove nothing at
    // all.
    QVERIFY(!framesOf(written, Tx::Command::TAB).isEmpty());
    QCOMPARE(instrument.transmitterPolarity(), 0);
}

void LabThreadTest::failedStepMakesSafe_data()
{
    QTest::addColumn<int>("test");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<Relays>("row0"); // relays configured on row 0, in order
    QTest::addColumn<bool>("stopLost"); // the transmitter does not stop

    // A failed pair ends the pairs of its first relay.
    QTest::newRow("insulation") << 5 << 4 << 6 << Relays{4, 5, 5, 6} << false;
    // With 0 to 7 the half is 4, so there are three steps, and here all of them are tried although
    // each one fails. For the insulation row above, the failed pair 4 - 5 drops 4 - 6, and 5 - 6
    // follows.
    QTest::newRow("integrity") << 6 << 0 << 7 << Relays{0, 1, 1, 2, 2, 3} << false;
    // Relays must not open under drive: they stay for the recovery, and the
    // test ends.
    QTest::newRow("insulation, no stop") << 5 << 4 << 6 << Relays{4, 5} << true;
    QTest::newRow("integrity, no stop") << 6 << 0 << 7 << Relays{0, 1} << true;
}

// Loses the start of sampling in each step and follows the frames after each pulse, to show that
// the output is made safe before relays move again.
void LabThreadTest::failedStepMakesSafe()
{
    QFETCH(int, test);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(Relays, row0);
    QFETCH(bool, stopLost);

    // The samples never come while the transmitter drives.
    LossyInstrument instrument(1, HalfSpaceModel());
    // The start goes to all receivers at once through the broadcast identifier, so this one loss
    // silences them all.
    instrument.loseCommand(0, Rx::Property::BroadcastHardwareIdentifier, Rx::Command::RStart);
    if (stopLost)
        instrument.loseCommand(0, Tx::Property::HardwareIdentifier, Tx::Command::TStop);
    EriScenario::useFactorsOf(instrument);
    Fields f = fields(test);
    f.firstRelay = quint8(first);
    f.lastRelay = quint8(last);
    f.samples = 2;
    f.voltageIndex = 500;
    const TaskRun result = LabBench::run(instrument, f);
    QVERIFY(!result.reported);
    // The lost samples remain the reported error, even where the stop fails after them.
    QVERIFY2(result.error.startsWith(QStringLiteral("Can not receive frame\n")), qPrintable(result.error));

    const QList<QCanBusFrame> written = instrument.written();
    QCOMPARE(configured(written, 0), row0);
    if (stopLost) {
        // Nothing after the pulse (the lost frames are not in the log).
        QCOMPARE(written.last().frameId(), quint32(Tx::Property::HardwareIdentifier));
        QCOMPARE(codeOf(written.last()), Tx::Command::TAB);
        // One reset for each of the four blocks. A release after the failed step would have added
        // four more.
        QCOMPARE(framesOf(written, Sw::Command::SReset).size(), 4); // the preparation's only
        QVERIFY(instrument.relay(0, 0, row0.at(0)));
        return;
    }
    // After each failed step's pulse (its receivers' start is lost, so not
    // in the log), before the next step: stopped, discharged and released,
    // the relays only once the output has had its 20 ms to discharge.
    QStringList after;
    // Time of the latest discharge frame. It is always set before it is used, because the wait is
    // only checked once the stop and the discharge have both been recorded.
    double discharged = -1.0;
    int released = 0;
    // Takes the frames gathered since the last pulse, in order: stop, discharge, then four block
    // resets. A QCOMPARE that fails in here leaves only the lambda; the failure is recorded and
    // the step is not counted as released.
    const auto checkRelease = [&] {
        QCOMPARE(after.mid(0, 2), (QStringList{QStringLiteral("1 24"), QStringLiteral("1 23")}));
        // The blocks are reset in no particular order.
        QStringList blocks = after.mid(2, 4);
        blocks.sort();
        QCOMPARE(blocks, (QStringList{QStringLiteral("3 32"), QStringLiteral("4 32"), QStringLiteral("5 32"),
                                      QStringLiteral("6 32")}));
        ++released;
    };
    bool pulsed = false;
    // Walks through the log with one flag. A pulse sets it and starts a new list, frames are
    // gathered while it is set, and the first relay frame of the next step ends the list and has
    // it checked.
    for (const QCanBusFrame& frame : written) {
        const QString text = QStringLiteral("%1 %2").arg(frame.frameId()).arg(codeOf(frame), 2, 16, QLatin1Char('0'));
        if (frame.frameId() == Tx::Property::HardwareIdentifier && codeOf(frame) == Tx::Command::TAB) {
            pulsed = true;
            after.clear();
        } else if (pulsed && codeOf(frame) == Sw::Command::SCfg) {
            checkRelease();
            pulsed = false;
        } else if (pulsed) {
            if (codeOf(frame) == Tx::Command::TDischarge)
                discharged = BusLog::milliseconds(frame);
            // With two entries in the list this is the first reset after the discharge, the
            // earliest moment at which a relay can open. The resets after it are later still and
            // need no check.
            if (codeOf(frame) == Sw::Command::SReset && after.size() == 2) {
                // A lower bound that the wait itself guarantees, however
                // slow the machine.
                QVERIFY2(BusLog::milliseconds(frame) - discharged >= 19.9,
                         qPrintable(QString::number(BusLog::milliseconds(frame) - discharged)));
            }
            after << text;
        }
    }
    // The last step has no relay frame after it to end its list, so it is checked here.
    if (pulsed)
        checkRelease();
    // Each step puts two relays on row 0: four entries mean two steps and six mean three. A pulse
    // without a proper release would leave the count short.
    QCOMPARE(released, row0.size() / 2);
    for (int relay = first; relay <= last; ++relay) {
        QVERIFY(!instrument.relay(0, 0, relay));
        QVERIFY(!instrument.relay(0, 1, relay));
    }
    QCOMPARE(instrument.transmitterPolarity(), 0);
    QVERIFY(instrument.transmitterDischarged());
}

void LabThreadTest::plusFailureRecoversHubOne_data()
{
    // The enum travels as an int and is cast back in the test, which saves declaring it as a
    // meta-type.
    QTest::addColumn<int>("end");
    // The reported error, "<id>" for a command identifier; empty: no error
    // report.
    QTest::addColumn<QString>("error");

    QTest::newRow("no pulse: the transmitter does not answer")
        << int(PlusEnd::TransmitterSilent)
        << "Can not receive frame\nThread::waitMessage, timeOut == 10, time.elapsed() >= timeOut\n"
           "[1] Transmitter [0x00000001|0x2e.<id>]";
    QTest::newRow("pulse on: output current samples lost")
        << int(PlusEnd::SamplesLost)
        << "Can not receive frame\nUsualThread::rxGet, t == 35, time.elapsed() >= t\n[1] Output current receiver";
    QTest::newRow("pulse on: transmitter fault, slow recovery")
        << int(PlusEnd::TransmitterFault)
        << "Transmitter detected high temperature\nCrash::crash, Hardware::Transmitter::Fail::HighTemperature == "
           "reason\n";
    QTest::newRow("pulse on: cancel, slow recovery") << int(PlusEnd::Cancel) << QString();
}

// A contact test on hub 1 with plus that does not end cleanly: the recovery
// after it opens hub 1, and only once the transmitter is stopped.
void LabThreadTest::plusFailureRecoversHubOne()
{
    QFETCH(int, end);
    QFETCH(QString, error);
    const auto how = PlusEnd(end);

    const Fields f = hubOneContact();
    std::unique_ptr<DispatcherBench> bench;
    SimulatedInstrument* instrument = nullptr;
    // A reply time-out that a loaded machine causes on its own before the
    // planned end makes the run again on a fresh instrument (three at most).
    for (int attempt = 1;; ++attempt) {
        // The bench of the previous attempt goes before a new instrument is made, so that two runs
        // never overlap.
        bench.reset();
        instrument = new SimulatedInstrument(2, HalfSpaceModel());
        EriScenario::prepareFast(*instrument);
        bench = std::make_unique<DispatcherBench>(instrument);
        DispatcherBench* const b = bench.get();
        // Called for each frame written. It waits for the one frame that marks the chosen moment
        // and then strikes from inside the run, which no delay from outside could time as exactly.
        bench->onWritten([how, instrument, b](const QCanBusFrame& frame) {
            // The first row strikes before the first pulse, at the relays'
            // apply; the others while the first pulse is on.
            const bool apply = frame.frameId() > 100 && codeOf(frame) == Sw::Command::SApply;
            const bool pulse = frame.frameId() == Tx::Property::HardwareIdentifier && codeOf(frame) == Tx::Command::TAB;
            if (!(how == PlusEnd::TransmitterSilent ? apply : pulse))
                return;
            // The recovery is made slow: a block of hub 0 that needs its
            // supply manager reset, which does not answer either.
            const auto slowRecovery = [instrument] {
                instrument->setReplyFault(0, Sw::Property::HardwareIdentifiers[0],
                                          SimulatedInstrument::ReplyFault::Silent);
                instrument->setReplyFault(0, Hardware::SupplyManager::Property::HardwareIdentifier,
                                          SimulatedInstrument::ReplyFault::Silent);
            };
            switch (how) {
            case PlusEnd::TransmitterSilent:
                instrument->setReplyFault(0, Tx::Property::HardwareIdentifier,
                                          SimulatedInstrument::ReplyFault::Silent, 1);
                break;
            case PlusEnd::SamplesLost:
                instrument->setReplyFault(0, Rx::OutputCurrent::Property::HardwareIdentifier,
                                          SimulatedInstrument::ReplyFault::Silent, 1);
                break;
            case PlusEnd::TransmitterFault:
                // The faults that slow the recovery are set before the event that brings it about,
                // so that the recovery meets them from its start. The cancel below keeps the same
                // order.
                slowRecovery();
                instrument->sendTransmitterOff(Tx::Fail::HighTemperature);
                break;
            case PlusEnd::Cancel:
                slowRecovery();
                b->cancel();
                break;
            }
            // Takes the hook away so that the fault strikes once and later pulses pass. It stands
            // last because nothing captured should be used after the hook holding it has been
            // replaced.
            b->onWritten({});
        });
        bench->perform(LabScenario::task(f, 77));
        QVERIFY(bench->waitForAnswers(1));
        QVERIFY(bench->waitForRecoveryEnd());
        const QString got = bench->answers().first().error;
        // The loop ends on the third attempt, on any outcome that is not a reply time-out, or on
        // the expected error. The last test is needed because the errors planned for the silent
        // transmitter and the lost samples are time-outs themselves.
        if (attempt == 3 || !EriScenario::replyTimeout(got)
            || (!error.isEmpty() && withIdentifiers(error).match(got).hasMatch()))
            break;
    }
    const DispatcherBench::Answer answer = bench->answers().first();
    if (error.isEmpty()) {
        // A cancel is answered with code 0 and without an error, and only once. A failure is
        // answered with code 4 and its text.
        QCOMPARE(answer.code, 0);
        QCOMPARE(bench->answers().size(), 1);
    } else {
        QCOMPARE(answer.code, 4);
        QVERIFY2(withIdentifiers(error).match(answer.error).hasMatch(), qPrintable(answer.error));
    }

    const QList<QCanBusFrame> written = instrument->written();
    // The first cycle's relay, and hub 1's blocks reset twice: by the
    // test's preparation (in no particular order) and by the recovery.
    QCOMPARE(configured(written, 0), Relays{20});
    QList<quint32> hubOneResets;
    for (const QCanBusFrame& frame : framesOf(written, Sw::Command::SReset)) {
        // Identifiers 100 to 199 belong to hub 1, so the whole-number division picks out its
        // modules.
        if (frame.frameId() / 100 == 1)
            hubOneResets << frame.frameId();
    }
    QCOMPARE(hubOneResets.size(), 8);
    // Only the first four are sorted, as the preparation's order is free. The last four are left
    // as written, so the recovery must go from 103 up to 106.
    std::sort(hubOneResets.begin(), hubOneResets.begin() + 4);
    QCOMPARE(hubOneResets, (QList<quint32>{103, 104, 105, 106, 103, 104, 105, 106}));
    const QList<QCanBusFrame> underDrive = instrument->switchedUnderDrive(1);
    // value(0) gives an empty frame for an empty list, where at(0) would be out of range. The
    // message may be built even when the check passes.
    QVERIFY2(underDrive.isEmpty(), qPrintable(underDrive.value(0).toString()));
    QVERIFY(instrument->resetAtRest(1));
    for (int row = 0; row < 8; ++row)
        QVERIFY(!instrument->relay(1, row, 20));
    QCOMPARE(Hubs::instance()->hubs(), quint8(1));
}

// A transmitter test with plus, cancelled during its long pulse: the count
// goes back at once, not when the abandoned thread wakes, so the next tasks
// see one hub while it still waits.
void LabThreadTest::cutOffPlusRunGivesHubBack()
{
    Fields f = fields(16);
    f.plus = true;
    // The pulse lasts 4000 ms and the cancel comes 300 ms into it, so the thread still has a long
    // wait ahead when the count is read.
    f.pulse = 4000;
    f.pause = 20;
    f.cycles = 1;
    f.voltageIndex = 100;
    auto* instrument = new SimulatedInstrument(2, HalfSpaceModel());
    EriScenario::prepareFast(*instrument);
    DispatcherBench bench(instrument);
    bool cancelled = false;
    quint8 hubsAtCancel = 0;
    // Counting from the pulse and not from the start of the task keeps the time of the preparation
    // out of it. The delay runs as a timer on the event loop, so the callback itself returns at
    // once.
    bench.atFirstPulse([&] {
        // Well inside the pulse's wait.
        QTimer::singleShot(300, &bench, [&] {
            bench.cancel();
            // The Cancel report has gone out: what the next task sees.
            hubsAtCancel = Hubs::instance()->hubs();
            cancelled = true;
        });
    });
    bench.perform(LabScenario::task(f, 81));
    QVERIFY(bench.waitForAnswers(1, 30000));
    // Shows that the answer came from the cancel; had the run ended by itself, the hub count below
    // would prove nothing.
    QVERIFY(cancelled);
    QCOMPARE(bench.answers().first().code, 0);
    QCOMPARE(int(hubsAtCancel), 1);

    // The cancel's recovery still took hub 1 through, the source at rest.
    QVERIFY(bench.waitForRecovery());
    QVERIFY(instrument->resetAtRest(1));

    // While the cancelled thread still waits out its pulse: hub 1 is no hub
    // of a plain task, and a plain contact test on hub 0 asks hub 0 only.
    bench.perform(taskFromFields<FindTask>(quint32(82), false, quint8(1)));
    QVERIFY(bench.waitForAnswers(2));
    QCOMPARE(bench.answers().at(1).identifier, 82u);
    QCOMPARE(bench.answers().at(1).error,
             QStringLiteral("Invalid task\nFindThread::validateTask, hub == 1, !Assistant::validateHub(hub)"));
    // The recovery after the refused task has to be through before the next task, so that its
    // frames and the contact test's do not mix.
    QVERIFY(bench.waitForRecovery());
    Fields contact = fields(7);
    contact.firstRelay = 20;
    contact.voltageIndex = 100;
    contact.cycles = 1;
    bench.perform(LabScenario::task(contact, 83));
    QVERIFY(bench.waitForAnswers(3));
    QCOMPARE(bench.answers().at(2).identifier, 83u);
    QVERIFY2(bench.answers().at(2).error.isEmpty(), qPrintable(bench.answers().at(2).error));
    // A finished test is answered with code 8 and no error, unlike 0 for the cancel and 4 for a
    // failure.
    QCOMPARE(bench.answers().at(2).code, 8);

    QVERIFY(bench.waitForRecoveryEnd());
    QCOMPARE(int(Hubs::instance()->hubs()), 1);
    // Looks back over the whole run, so it also covers the time after the cancelled thread has
    // woken.
    QVERIFY(instrument->switchedUnderDrive(1).isEmpty());
}

void LabThreadTest::unresetHubOneWaitsForNextRecovery_data()
{
    QTest::addColumn<QVector<int>>("silent"); // hub, module: pairs silent for the first recovery
    QTest::addColumn<bool>("tried");          // the first recovery goes to hub 1 at all

    // Each row silences a supply manager along with the module it is about. Otherwise the recovery
    // could cut the power and so reach a safe state by that way.
    const int supply = Hardware::SupplyManager::Property::HardwareIdentifier;
    // The source may still drive and hub 0 cannot be powered down: hub 1's
    // relays must not move.
    QTest::newRow("controller does not stop")
        << QVector<int>{0, Hardware::TransmitterController::Property::HardwareIdentifier, 0, supply} << false;
    QTest::newRow("transmitter does not stop")
        << QVector<int>{0, Tx::Property::HardwareIdentifier, 0, supply} << false;
    // The source stopped, but hub 1 answers neither its block reset nor its
    // supply reset.
    QTest::newRow("hub 1 does not answer")
        << QVector<int>{1, Sw::Property::HardwareIdentifiers[0], 1, supply} << true;
}

// A plus contact test on hub 1 cancelled with the pulse on, and a first
// recovery that cannot make hub 1 safe: hub 1 stays closed and remembered,
// and the next recovery opens it.
void LabThreadTest::unresetHubOneWaitsForNextRecovery()
{
    QFETCH(QVector<int>, silent);
    QFETCH(bool, tried);

    auto* instrument = new SimulatedInstrument(2, HalfSpaceModel());
    EriScenario::prepareFast(*instrument);
    DispatcherBench bench(instrument);
    // The number of frames written before the cancel, used later as an index into the log. If it
    // is still -1, no pulse ever came.
    int cancelledAt = -1;
    // The modules fall silent before the cancel is given, so the first recovery already meets
    // them. The list is read two at a time, hub and then module.
    bench.atFirstPulse([&] {
        for (int i = 0; i + 1 < silent.size(); i += 2)
            instrument->setReplyFault(quint8(silent.at(i)), quint8(silent.at(i + 1)),
                                      SimulatedInstrument::ReplyFault::Silent);
        cancelledAt = instrument->written().size();
        bench.cancel();
    });
    bench.perform(LabScenario::task(hubOneContact(), 91));
    QVERIFY(bench.waitForAnswers(1));
    QCOMPARE(bench.answers().first().code, 0);
    QVERIFY(bench.waitForRecoveryEnd());
    QVERIFY(cancelledAt >= 0);

    // Relay 20 lies on module 4 of hub 1. In the last row only module 3 is silent there, so its
    // still being closed shows that the recovery did not go on past the block that failed.
    QVERIFY(instrument->relay(1, 0, 20));
    bool wentToHubOne = false;
    // Only frames from the cancel onwards count. The test itself addressed hub 1 while preparing,
    // which would make the answer true in each row.
    const QList<QCanBusFrame> first = instrument->written().mid(cancelledAt);
    for (const QCanBusFrame& frame : first)
        wentToHubOne = wentToHubOne || frame.frameId() / 100 == 1;
    QCOMPARE(wentToHubOne, tried);
    QCOMPARE(int(Hubs::instance()->hubs()), 1);
    // Two counts with separate duties: the hubs open to tasks are back at 1, while the hubs with
    // relays still to be opened stay at 2. The second is how the next recovery knows about hub 1.
    QCOMPARE(int(Hubs::instance()->switchedHubs()), 2);

    // Every module answers again; a refused task brings the next recovery.
    for (int i = 0; i + 1 < silent.size(); i += 2)
        instrument->setReplyFault(quint8(silent.at(i)), quint8(silent.at(i + 1)),
                                  SimulatedInstrument::ReplyFault::None);
    // Test 17 is refused before it sends a frame, so whatever opens hub 1 now is the work of the
    // recovery alone.
    bench.perform(LabScenario::task(fields(17), 92));
    QVERIFY(bench.waitForAnswers(2));
    QCOMPARE(bench.answers().at(1).error, QStringLiteral("Invalid task\nLabThread::validateTask, test == 17"));
    QVERIFY(bench.waitForRecoveryEnd());
    for (int row = 0; row < 8; ++row)
        QVERIFY(!instrument->relay(1, row, 20));
    QVERIFY(instrument->resetAtRest(1));
    const QList<QCanBusFrame> underDrive = instrument->switchedUnderDrive(1);
    QVERIFY2(underDrive.isEmpty(), qPrintable(underDrive.value(0).toString()));
    // Hub 1 has been opened, so it no longer has to be remembered; later recoveries can leave it
    // out.
    QCOMPARE(int(Hubs::instance()->switchedHubs()), 1);
}

// Runs the tests under a QCoreApplication, without a display. The event loop it provides is what
// the timer in cutOffPlusRunGivesHubBack() needs.
QTEST_GUILESS_MAIN(LabThreadTest)
#include "tst_labthread.moc"
