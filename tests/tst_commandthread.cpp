/*
 * Runs single-command tasks through CommandThread against a simulated instrument and checks the
 * frames written, the number of final signals and the result or error text. The data functions
 * supply rows; the test functions turn a row into a task with makeTask(), run it through
 * TaskRun::run() and compare what comes back. Hub count, row-off support, the note and the
 * language are state of the whole process, so init() resets the first two before every row and the
 * language test restores its own change.
 */
#include <QtTest>

#include <functional>
#include <mutex>

#include "BusHarness.h"
#include "CommandReport.h"
#include "CommandTask.h"
#include "CommandThread.h"
#include "Customize.h"
#include "Hardware.h"
#include "Hubs.h"
#include "NoteBook.h"
#include "Sensors.h"
#include "SimulatedInstrument.h"
#include "Support.h"
#include "TaskRun.h"
#include "Translate.h"

using Setup = std::function<void(SimulatedInstrument&)>;
// QTest keeps the cells of a data table as variants, so a std::function can be a column only once
// its type is registered.
Q_DECLARE_METATYPE(Setup)

namespace {

// Every task carries this number, and words() checks that the report brings it back.
constexpr quint32 Identifier = 31;
// A pause that the run must not wait: waited, it would outlast the harness.
constexpr quint16 Endless = 65535;

// Encodes the four fields as a client would and lets the task decode them, so their order here is
// the order in the body. Command and parameters are written as byte arrays with a length in front,
// which lets a zero byte inside them survive.
CommandTask makeTask(const QByteArray& command, const QByteArray& parameters, quint16 pause)
{
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    Customize::customizeDataStream(&stream);
    stream << Identifier << command << parameters << pause;
    CommandTask task;
    task.fromByteArray(body);
    return task;
}

// "<frame identifier> <payload in hex>" without the command identifier,
// which comes from the shared counter; the broadcast RStart and RStop carry
// none.
QString frameText(const QCanBusFrame& frame)
{
    QByteArray payload = frame.payload();
    // The payload must hold at least the command code; an empty one would break this read.
    const quint8 code = quint8(payload.at(0));
    // The command identifier is the second byte. It differs from run to run, so it is cut out: the
    // bytes 20 05 07 ff sent to frame 1 become "1 2007ff". Cutting a broadcast the same way would
    // lose a byte of its parameters.
    if (code != Hardware::Receiver::Command::RStart && code != Hardware::Receiver::Command::RStop)
        payload.remove(1, 1);
    return QStringLiteral("%1 %2").arg(frame.frameId()).arg(QString::fromLatin1(payload.toHex()));
}

// Sorted: the operations on all four switch blocks take them in no fixed order.
QStringList frameTexts(const QList<QCanBusFrame>& frames)
{
    // Order of sending is lost here, so a test can tell which frames were written and how often,
    // but not in what sequence. The sort is by text, not by number, and expected lists must be
    // written in that order: "10 4201" comes before "9 4001".
    QStringList texts;
    for (const QCanBusFrame& frame : frames)
        texts.append(frameText(frame));
    texts.sort();
    return texts;
}

// Builds the full text of a rejected task: the general message, a line break, then the diagnostic.
// The tests compare it whole, so the wording of the diagnostics is part of what they fix.
QString invalid(const QString& diagnostic)
{
    return Hardware::ServerSide::Error::InvalidTask() + QLatin1Char('\n') + diagnostic;
}

// Adds the prefix most diagnostics share, naming the command word that was being handled. Rows
// whose text has a different prefix call invalid() directly.
QString at(const char* word, const QString& rest)
{
    return invalid(QStringLiteral("CommandThread::run, command == %1, %2").arg(QLatin1String(word), rest));
}

// Gives, for "info" with no parameters, "... command == info, parametersSize == 0, parametersSize
// != 2" after the general message.
QString sizeError(const char* word, int size, const QString& condition)
{
    return at(word, QStringLiteral("parametersSize == %1, %2").arg(size).arg(condition));
}

// Default setup of a row, leaving the instrument as constructed. A std::function must hold
// something callable, since words() calls it without a check.
void none(SimulatedInstrument&) {}

} // namespace

class CommandThreadTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void words_data();
    void words();
    void failedOperation_data();
    void failedOperation();
    void waits_data();
    void waits();
    void clearsTheNote();
    void registerWordTranslated();
};

// QTest calls this before every row, not just once per function. Rows change both settings through
// process-wide objects, so without the reset a row with two hubs or with ROff on would decide the
// outcome of the rows after it.
void CommandThreadTest::init()
{
    Hubs::instance()->setHubs(1);
    Support::instance()->setROff(false);
}

// Each row gives a command with its parameters and what must follow from it. Rows with an error
// expect an empty frame list, which shows that a bad task is refused before anything reaches the
// bus.
void CommandThreadTest::words_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("parameters");
    QTest::addColumn<quint16>("pause");
    QTest::addColumn<int>("hubs");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("frames");
    // Null: a null result. Checked only when the error is empty.
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("error");

    const QString ok = QStringLiteral("OK");
    // Streams the cells in the order in which the columns were added above; QTest matches them by
    // position and type. The parameters are written as hex digits, two per byte, and an empty
    // string stands for no parameters.
    auto row = [](const char* name, const QByteArray& command, const char* hex, const QStringList& frames,
                  const QString& result, const QString& error = QString(), Setup setup = none, int hubs = 1,
                  quint16 pause = 0) {
        QTest::newRow(name) << command << QByteArray::fromHex(hex) << pause << hubs << setup << frames << result
                            << error;
    };
    const Setup silentTransmitter = [](SimulatedInstrument& s) {
        s.setReplyFault(0, 1, SimulatedInstrument::ReplyFault::Silent);
    };

    // Module, general.
    row("hardResponse", "hardResponse", "0001", {"1 00"}, ok);
    // Frame identifiers are decimal and hub 1 adds 100: module 0x17 is 23, so the frame goes to
    // 123.
    row("hardResponse other hub", "hardResponse", "0117", {"123 00"}, ok, QString(), none, 2);
    // softResponse reports silence as the result "0" rather than as an error, unlike hardResponse,
    // whose silent case is in failedOperation_data().
    row("softResponse answered", "softResponse", "0015", {"21 00"}, QStringLiteral("1"));
    row("softResponse silent", "softResponse", "0001", {"1 00"}, QStringLiteral("0"), QString(), silentTransmitter);
    // The firmware number is reported in decimal: 0x1234 is 4660.
    row("info", "info", "0008", {"8 01"}, QStringLiteral("4660"), QString(),
        [](SimulatedInstrument& s) { s.setFirmware(0, 8, 0x1234); });
    row("hub 255", "hardResponse", "ff01", {}, QString(),
        at("hardResponse", "hub == 255, !Assistant::validateHub(hub)"));
    row("hub 1 of one", "info", "0100", {}, QString(), at("info", "hub == 1, !Assistant::validateHub(hub)"));
    row("module 0xff", "softResponse", "00ff", {}, QString(),
        at("softResponse", "hardwareIdentifier == 0xff, !Assistant::validateHardwareIdentifier(hardwareIdentifier)"));
    // The transmitter lives on hub 0 only.
    row("module of another hub", "hardResponse", "0101", {}, QString(),
        at("hardResponse", "hardwareIdentifier == 0x01, !Assistant::validateHardwareIdentifier(hardwareIdentifier)"),
        none, 2);
    // A size that is too large is refused as well as one that is too small; surplus bytes are not
    // ignored.
    row("size 3 for 2", "hardResponse", "000100", {}, QString(),
        sizeError("hardResponse", 3, QStringLiteral("parametersSize != 2")));
    row("size 0 for 2", "info", "", {}, QString(), sizeError("info", 0, QStringLiteral("parametersSize != 2")));

    // Supply manager.
    row("smCharge on as 0xff", "smCharge", "00ff", {"0 1401"}, ok);
    // The on/off byte is reduced to 0 or 1 before sending, which is why 0xff in the row above goes
    // out as 01.
    row("smCharge off", "smCharge", "0000", {"0 1400"}, ok);
    row("smReset", "smReset", "00", {"0 12"}, ok);
    row("smReset hub 2 of two", "smReset", "02", {}, QString(), at("smReset", "hub == 2, !Assistant::validateHub(hub)"),
        none, 2);
    // Millivolts are printed as volts with three decimals, so 12345 becomes 12.345 V. Each of the
    // four frames supplies one line of the result.
    row("smSupplyVoltage hub 0", "smSupplyVoltage", "00", {"0 10", "0 11", "0 13", "0 15"},
        QStringLiteral("External supply voltage: 12.345 V\nInternal supply voltage: 11.000 V\n"
                       "Circuit breaker: 0\nBattery charge: 1"),
        QString(), [](SimulatedInstrument& s) { s.setSupply(0, 12345, 11000, false, true); });
    // Hub 1 gets no command 13 and its result has no circuit breaker line, though the setup passes
    // true for it. 65535 is the largest value of 16 bits and must not come out negative.
    row("smSupplyVoltage hub 1", "smSupplyVoltage", "01", {"100 10", "100 11", "100 15"},
        QStringLiteral("External supply voltage: 9.001 V\nInternal supply voltage: 65.535 V\nBattery charge: 0"),
        QString(), [](SimulatedInstrument& s) { s.setSupply(1, 9001, 65535, true, false); }, 2);
    row("smSupplyVoltage size 2", "smSupplyVoltage", "0000", {}, QString(),
        sizeError("smSupplyVoltage", 2, QStringLiteral("parametersSize != 1")));
    // The second byte selects the register: nonzero is internal, zero external. The endless pause
    // shows that smRead doesn't wait for it.
    row("smRead internal", "smRead", "0001", {"0 1601"}, QStringLiteral("Internal: 0"), QString(), none, 1, Endless);
    row("smRead external", "smRead", "0000", {"0 1600"}, QStringLiteral("External: 0"), QString(), none, 1, Endless);
    // The selector 02 is sent as 01, while the value fffe passes unchanged, high byte first.
    row("smWrite", "smWrite", "0002fffe", {"0 1701fffe"}, ok, QString(), none, 1, Endless);
    row("smWrite size 3", "smWrite", "0001ff", {}, QString(),
        sizeError("smWrite", 3, QStringLiteral("parametersSize != 4")));

    // Transmitter and its controller.
    row("txSet 2047", "txSet", "07ff", {"1 2007ff"}, ok);
    // 0x07ff is 2047, the last index accepted; the next row goes one beyond it.
    row("txSet 2048", "txSet", "0800", {}, QString(),
        at("txSet", "voltageIndex == 2048, !Assistant::validateVoltageIndex(voltageIndex)"));
    row("txSet 0xffff", "txSet", "ffff", {}, QString(),
        at("txSet", "voltageIndex == 65535, !Assistant::validateVoltageIndex(voltageIndex)"));
    row("txPositive", "txPositive", "", {"1 21"}, ok);
    row("txNegative", "txNegative", "", {"1 22"}, ok);
    row("txDischarge", "txDischarge", "", {"1 23"}, ok);
    row("txStop", "txStop", "", {"1 24"}, ok);
    row("txStop size 1", "txStop", "00", {}, QString(), sizeError("txStop", 1, QStringLiteral("parametersSize != 0")));
    row("txRead", "txRead", "", {"1 25"}, QStringLiteral("0"));
    row("txWrite", "txWrite", "abcd", {"1 26abcd"}, ok);
    row("txWrite size 5", "txWrite", "0102030405", {}, QString(),
        sizeError("txWrite", 5, QStringLiteral("parametersSize != 2")));
    row("tcSet on as 0x80", "tcSet", "80", {"2 5001"}, ok);
    row("tcSet off", "tcSet", "00", {"2 5000"}, ok);
    row("tcPositive", "tcPositive", "", {"2 51"}, ok);
    row("tcNegative", "tcNegative", "", {"2 52"}, ok);
    row("tcStop", "tcStop", "", {"2 53"}, ok);

    // Switch blocks.
    const QString rowText = QStringLiteral("row == %1, row >= Hardware::Switch::Property::Rows");
    // Argument %1 is filled in by the rows with the identifier in hex digits, as the diagnostic
    // prints it.
    const QString switchText = QStringLiteral(
        "hardwareIdentifier == 0x%1, !Assistant::validateSwitchHardwareIdentifier(hardwareIdentifier)");
    const QString twoSizes = QStringLiteral("parametersSize != %1 && parametersSize != %2");
    // Three bytes are hub, row and relay, and the switch follows from the relay: relay 0x41 is 65
    // and belongs to switch 6, relay 16 to switch 4.
    row("swConfigure by relay", "swConfigure", "000741", {"6 300741"}, ok);
    row("swConfigure by relay 16", "swConfigure", "000010", {"4 300010"}, ok);
    row("swConfigure relay 66", "swConfigure", "000742", {}, QString(),
        at("swConfigure", "relay == 66, !Assistant::validateSwitchRelay(relay)"));
    // Row 8 and relay 0xff are both out of range; the text names the row, so the row is checked
    // first.
    row("swConfigure row 8 before relay", "swConfigure", "0008ff", {}, QString(), at("swConfigure", rowText.arg(8)));
    // Four bytes are hub, switch, row and relay. The switch is now given, so the relay must belong
    // to it: 16 is accepted for switch 4, and 10 in the next row is not.
    row("swConfigure in block", "swConfigure", "00040210", {"4 300210"}, ok);
    row("swConfigure out of block", "swConfigure", "0004020a", {}, QString(),
        at("swConfigure", "hardwareIdentifier == 0x04, relay == 10, "
                          "!Assistant::validateSwitchHardwareIdentifierRelay(hardwareIdentifier, relay)"));
    row("swConfigure relay 0xff", "swConfigure", "000602ff", {}, QString(),
        at("swConfigure", "hardwareIdentifier == 0x06, relay == 255, "
                          "!Assistant::validateSwitchHardwareIdentifierRelay(hardwareIdentifier, relay)"));
    row("swConfigure switch 0xff", "swConfigure", "00ff0210", {}, QString(),
        at("swConfigure", switchText.arg(QLatin1String("ff"))));
    row("swConfigure size 5", "swConfigure", "0003020100", {}, QString(),
        sizeError("swConfigure", 5, twoSizes.arg(3).arg(4)));
    row("swConfigure size 2", "swConfigure", "0003", {}, QString(),
        sizeError("swConfigure", 2, twoSizes.arg(3).arg(4)));
    row("swOff block 1", "swOff", "000307", {"3 3307"}, ok);
    row("swOff block 4", "swOff", "000600", {"6 3300"}, ok);
    // The block index counts from 0 at switch 3, so switch 4 is index 1. Switches 3 and 6 are
    // accepted in the rows above.
    row("swOff block 2", "swOff", "000407", {}, QString(),
        at("swOff", "block == 1, !Hardware::Switch::Property::Offs[block]"));
    // Hub, switch, row, then the block: each earlier fault hides the later ones.
    row("swOff row before block", "swOff", "000408", {}, QString(), at("swOff", rowText.arg(8)));
    row("swOff switch before row", "swOff", "000208", {}, QString(), at("swOff", switchText.arg(QLatin1String("02"))));
    row("swOff hub before all", "swOff", "010408", {}, QString(),
        at("swOff", "hub == 1, !Assistant::validateHub(hub)"));
    row("swOff all 0xff", "swOff", "ffffff", {}, QString(), at("swOff", "hub == 255, !Assistant::validateHub(hub)"));
    row("swOff hub 1 of two", "swOff", "010607", {"106 3307"}, ok, QString(), none, 2);
    // The command word picks the switch itself: swAMOff goes to switch 3 and swBNOff to switch 6,
    // so the parameters are just hub and row.
    row("swAMOff", "swAMOff", "0002", {"3 3302"}, ok);
    row("swBNOff", "swBNOff", "0005", {"6 3305"}, ok);
    row("swBNOff row 0xff", "swBNOff", "00ff", {}, QString(), at("swBNOff", rowText.arg(255)));
    // With the hub alone, the command goes to all four switches; a second byte limits it to one.
    row("swApply all", "swApply", "00", {"3 31", "4 31", "5 31", "6 31"}, ok);
    row("swApply one", "swApply", "0005", {"5 31"}, ok);
    row("swApply not a switch", "swApply", "0007", {}, QString(), at("swApply", switchText.arg(QLatin1String("07"))));
    row("swApply size 3", "swApply", "000500", {}, QString(), sizeError("swApply", 3, twoSizes.arg(1).arg(2)));
    row("swReset all hub 1", "swReset", "01", {"103 32", "104 32", "105 32", "106 32"}, ok, QString(), none, 2);
    row("swReset one", "swReset", "0006", {"6 32"}, ok);
    row("swReset size 0", "swReset", "", {}, QString(), sizeError("swReset", 0, twoSizes.arg(1).arg(2)));

    // Receivers.
    const QString receiverText = QStringLiteral(
        "hardwareIdentifier == 0x%1, !Assistant::validateReceiverHardwareIdentifier(hardwareIdentifier)");
    // Changes the process-wide support flag, not the instrument. words() calls the setup before
    // the thread starts, and init() clears the flag before the next row.
    const Setup rOff = [](SimulatedInstrument&) { Support::instance()->setROff(true); };
    row("rxSet", "rxSet", "0701", {"7 4001"}, ok);
    // An input receiver switched on is also taken out of its row-off state.
    row("rxSet input with ROff", "rxSet", "0901", {"9 4001", "9 4700"}, ok, QString(), rOff);
    row("rxSet not a receiver", "rxSet", "0601", {}, QString(), at("rxSet", receiverText.arg(QLatin1String("06"))));
    // This text is given whole because its prefix is not the one at() writes, and the comparison
    // is exact.
    row("rxSet size 1", "rxSet", "07", {}, QString(),
        invalid(QStringLiteral("CommandThread:run, command == rxSet, parametersSize == 1, parametersSize != 2")));
    row("rxRate", "rxRate", "0801", {"8 4101"}, ok);
    row("rxRate not a receiver", "rxRate", "1601", {}, QString(),
        invalid(QStringLiteral("CommandThread::run command == rxRate, hardwareIdentifier == 0x16, "
                               "!Assistant::validateReceiverHardwareIdentifier(hardwareIdentifier)")));
    // Uses the same command byte 41 as rxRate, with 02 as the rate. Receiver commands have no hub
    // byte: 0x15 is module 21.
    row("rxRate500", "rxRate500", "15", {"21 4102"}, ok);
    row("rxSwap", "rxSwap", "0aff", {"10 4201"}, ok);
    row("rxOff", "rxOff", "0b01", {"11 4701"}, ok, QString(), rOff);
    // With ROff unset the command still reports OK but sends nothing, unlike the row above.
    row("rxOff unsupported", "rxOff", "0b01", {}, ok);
    row("rxOff 0xff", "rxOff", "ff01", {}, QString(), at("rxOff", receiverText.arg(QLatin1String("ff"))));
    // 0x01f4 is 500, the largest count accepted. It goes to frame 255, the broadcast, and so names
    // no receiver.
    row("rxStart 500", "rxStart", "01f4", {"255 4301f4"}, ok);
    const QString samplesText
        = QStringLiteral("samples == %1, 0 == samples || samples > Hardware::Receiver::Property::MaxSamples");
    row("rxStart 0", "rxStart", "0000", {}, QString(), at("rxStart", samplesText.arg(0)));
    row("rxStart 501", "rxStart", "01f5", {}, QString(), at("rxStart", samplesText.arg(501)));
    row("rxStart 0xffff", "rxStart", "ffff", {}, QString(), at("rxStart", samplesText.arg(65535)));
    row("rxStop", "rxStop", "", {"255 44"}, ok);
    // The result shows the factor twice, as the raw bits of the 32-bit float and as a number: 1.0
    // is 0x3f800000.
    row("rxRead 1.0", "rxRead", "09", {"9 45"}, QStringLiteral("0x3f800000 (1)"), QString(),
        [](SimulatedInstrument& s) { s.setCalibrationFactor(9, 1.0f); });
    row("rxRead small", "rxRead", "07", {"7 45"}, QStringLiteral("0x3b23d70a (0.0025)"), QString(),
        [](SimulatedInstrument& s) { s.setCalibrationFactor(7, 0.0025f); });
    row("rxRead 7 digits", "rxRead", "08", {"8 45"}, QStringLiteral("0xc2f6e979 (-123.456)"), QString(),
        [](SimulatedInstrument& s) { s.setCalibrationFactor(8, -123.456f); });
    // The four bytes after the receiver are sent on unchanged, without being read as a number.
    row("rxWrite", "rxWrite", "15fedcba98", {"21 46fedcba98"}, ok);
    row("rxWrite size 4", "rxWrite", "15fedcba", {}, QString(),
        sizeError("rxWrite", 4, QStringLiteral("parametersSize != 5")));

    // Words that are none of the table: done, with nothing sent.
    row("lower case", "hardresponse", "0001", {}, QString());
    // The explicit length 13 takes in the terminating zero after the 12 letters. The word is
    // compared with its full length, so this one is unknown.
    row("trailing zero byte", QByteArray("hardResponse", 13), "0001", {}, QString());
    row("leading blank", " txStop", "", {}, QString());
    row("unknown", "\xff\x01", "ffffffffffffffffffff", {}, QString());
    // An empty word is an error, whereas an unknown one ends with a null result.
    row("empty", "", "0001", {}, QString(),
        invalid(QStringLiteral("CommandThread::validateTask, m_commandTask.command().isEmpty()")));
}

void CommandThreadTest::words()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, parameters);
    QFETCH(quint16, pause);
    QFETCH(int, hubs);
    QFETCH(Setup, setup);
    QFETCH(QStringList, frames);
    QFETCH(QString, result);
    QFETCH(QString, error);

    // Must come before the run, since the thread checks the hub byte against this count. The
    // simulated instrument gets the same number, so both sides agree on which hubs exist.
    Hubs::instance()->setHubs(quint8(hubs));
    SimulatedInstrument instrument(hubs, HalfSpaceModel());
    setup(instrument);
    BusHarness harness(&instrument);
    CommandThread thread(makeTask(command, parameters, pause), nullptr);
    const TaskRun run = TaskRun::run(harness, thread);
    QVERIFY(run.ended);
    QCOMPARE(run.finalSignals, 1);
    // Checked before the error is looked at, so it holds for refused tasks too.
    QCOMPARE(frameTexts(instrument.written()), frames);
    QVERIFY2(instrument.protocolErrors().isEmpty(), qPrintable(instrument.protocolErrors().join('\n')));

    if (!error.isEmpty()) {
        QVERIFY(!run.reported);
        QCOMPARE(run.error, error);
        return;
    }
    QVERIFY2(run.reported, qPrintable(run.error));
    const CommandReport report = run.report<CommandReport>();
    QCOMPARE(report.identifier(), Identifier);
    QCOMPARE(report.result(), result);
    // A null string and an empty one compare equal, so the comparison above can't tell them apart.
    QCOMPARE(report.result().isNull(), result.isNull());
}

void CommandThreadTest::failedOperation_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("parameters");
    QTest::addColumn<quint8>("silent");
    QTest::addColumn<QString>("error");

    // Just the beginning of the error is compared; what follows the line break is left open.
    const QString missing = Hardware::ServerSide::Error::CanNotReceiveFrame() + QLatin1Char('\n');
    QTest::newRow("hardResponse") << QByteArray("hardResponse") << QByteArray::fromHex("0003") << quint8(3)
                                  << Hardware::ServerSide::Error::DeviceDoesNotRespond() + QLatin1Char('\n');
    QTest::newRow("info") << QByteArray("info") << QByteArray::fromHex("0003") << quint8(3) << missing;
    QTest::newRow("smSupplyVoltage") << QByteArray("smSupplyVoltage") << QByteArray::fromHex("00") << quint8(0)
                                     << missing;
    QTest::newRow("rxRead") << QByteArray("rxRead") << QByteArray::fromHex("09") << quint8(9) << missing;
    // The first block that does not answer ends the run.
    QTest::newRow("swApply all") << QByteArray("swApply") << QByteArray::fromHex("00") << quint8(4) << missing;
}

void CommandThreadTest::failedOperation()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, parameters);
    QFETCH(quint8, silent);
    QFETCH(QString, error);

    SimulatedInstrument instrument;
    // The module still receives its frame and merely gives no reply, so the frame appears in
    // written().
    instrument.setReplyFault(0, silent, SimulatedInstrument::ReplyFault::Silent);
    BusHarness harness(&instrument);
    CommandThread thread(makeTask(command, parameters, 0), nullptr);
    const TaskRun run = TaskRun::run(harness, thread);
    QVERIFY(run.ended);
    QCOMPARE(run.finalSignals, 1);
    QVERIFY(!run.reported);
    QVERIFY2(run.error.startsWith(error), qPrintable(run.error));
    QVERIFY(!instrument.written().isEmpty());
    // The last frame written must be the one that got no answer; anything sent after it would mean
    // that the run went on. The cast loses nothing here, as hub 0 has identifiers below 256.
    QCOMPARE(quint8(instrument.written().last().frameId()), silent);
}

void CommandThreadTest::waits_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("parameters");
    QTest::addColumn<quint16>("pause");
    // The least time from the last frame to the report.
    QTest::addColumn<int>("least");

    // The least time is the pause plus what the command waits by itself: txSet adds 10 ms to its
    // 5, rxRate500 100 ms to its 20, and txStop nothing.
    QTest::newRow("pause") << QByteArray("txStop") << QByteArray() << quint16(80) << 80;
    QTest::newRow("txSet changed") << QByteArray("txSet") << QByteArray::fromHex("0100") << quint16(5) << 15;
    QTest::newRow("tcSet changed") << QByteArray("tcSet") << QByteArray::fromHex("01") << quint16(0) << 10;
    QTest::newRow("rxRate changed") << QByteArray("rxRate") << QByteArray::fromHex("0701") << quint16(0) << 100;
    QTest::newRow("rxRate500 changed") << QByteArray("rxRate500") << QByteArray::fromHex("10") << quint16(20) << 120;
    QTest::newRow("rxWrite") << QByteArray("rxWrite") << QByteArray::fromHex("0700000000") << quint16(30) << 130;
}

// Lower bounds only: a sleep is never shorter, however loaded the machine.
void CommandThreadTest::waits()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, parameters);
    QFETCH(quint16, pause);
    QFETCH(int, least);

    SimulatedInstrument instrument;
    BusHarness harness(&instrument);
    CommandThread thread(makeTask(command, parameters, pause), nullptr);
    std::mutex mutex;
    // If no time were recorded, the difference at the end would be negative and the test would
    // fail.
    double reportedAt = -1.0;
    // The direct connection runs the lambda in the thread that emits the signal, at that moment. A
    // queued one would add the delay of an event loop to the measured time. The lambda and the
    // test body run in different threads, hence the mutex around the shared value.
    connect(
        &thread, &UsualThread::s_report, &thread,
        [&](Report*) {
            std::lock_guard<std::mutex> lock(mutex);
            reportedAt = instrument.elapsedMs();
        },
        Qt::DirectConnection);
    const TaskRun run = TaskRun::run(harness, thread);
    QVERIFY(run.ended);
    QVERIFY2(run.reported, qPrintable(run.error));
    // Exactly one frame makes last() below the frame the wait is measured from.
    QCOMPARE(instrument.written().size(), 1);
    // Joins the two parts of the time stamp into milliseconds: 1 s and 250000 microseconds give
    // 1250. It must count from the same start as elapsedMs() for the difference to mean anything.
    const double writtenAt = double(instrument.written().last().timeStamp().seconds()) * 1000.0
                             + double(instrument.written().last().timeStamp().microSeconds()) / 1000.0;
    std::lock_guard<std::mutex> lock(mutex);
    QVERIFY2(reportedAt - writtenAt >= least, qPrintable(QString::number(reportedAt - writtenAt)));
}

// A fault during the command must not be labelled with an earlier task's note.
void CommandThreadTest::clearsTheNote()
{
    // Leaves a note as an earlier task would; after the run it must be null, not merely different.
    NoteBook::instance()->setNote(QStringLiteral("A - B: 1:1 - 1:2"));
    SimulatedInstrument instrument;
    BusHarness harness(&instrument);
    CommandThread thread(makeTask("txStop", QByteArray(), 0), nullptr);
    const TaskRun run = TaskRun::run(harness, thread);
    QVERIFY(run.reported);
    QVERIFY(NoteBook::instance()->note().isNull());
}

// The register's name is the one translated word of the result; the value
// and the layout stay.
void CommandThreadTest::registerWordTranslated()
{
    Translate::translate(1);
    SimulatedInstrument instrument;
    BusHarness harness(&instrument);
    CommandThread thread(makeTask("smRead", QByteArray::fromHex("0000"), 0), nullptr);
    const TaskRun run = TaskRun::run(harness, thread);
    // Switched back before the checks, because a failing QVERIFY2 returns from the function at
    // once and would leave later tests with the translated texts.
    Translate::translate(0);
    QVERIFY2(run.reported, qPrintable(run.error));
    // The same command in words() gives "External: 0".
    QCOMPARE(run.report<CommandReport>().result(), QStringLiteral("Внешнее: 0"));
}

// Creates a QCoreApplication without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(CommandThreadTest)
#include "tst_commandthread.moc"
