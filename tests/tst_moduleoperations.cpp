/*
 * Drives ProbeThread's bus operations through a BusHarness and checks the frames written, the
 * returned result, the values handed back and the error text. Most tests pair a
 * ScriptedCanBusDevice, whose responder invents the replies, with a ProbeThread whose body runs
 * one operation, then read the device and the probe once the harness has finished. Bodies shared
 * by several tests sit in one table and are looked up by name, so data rows and table keys must
 * stay in step. Support, ShortCircuit, Sensors and Factors are reached through instance() and
 * outlive a test, so tests set the values they depend on first. The last test runs a whole pulse
 * against a SimulatedInstrument instead of scripted replies.
 */
#include <QtTest>

#include "Assistant.h"
#include "BusHarness.h"
#include "Factors.h"
#include "ProbeThread.h"
#include "ReceiversData.h"
#include "ScriptedCanBusDevice.h"
#include "SimulatedInstrument.h"
#include "Sensors.h"
#include "ShortCircuit.h"
#include "Support.h"
#include "ToolBoard.h"

#include <QElapsedTimer>

#include <cstring>
#include <functional>

namespace {

using Operation = std::function<bool(ProbeThread&, QString&)>;

// The reply code of every command that has one.
const QMap<int, int> ReplyCodes = {
    {0x00, 0x0f}, {0x01, 0x0e}, {0x10, 0x1f}, {0x11, 0x1e}, {0x12, 0x1d}, {0x13, 0x1b}, {0x14, 0x1a},
    {0x15, 0x19}, {0x16, 0x18}, {0x17, 0x0a}, {0x20, 0x2f}, {0x21, 0x2e}, {0x22, 0x2d}, {0x24, 0x2b},
    {0x25, 0x29}, {0x26, 0x28}, {0x30, 0x3f}, {0x31, 0x3e}, {0x32, 0x3d}, {0x33, 0x3c}, {0x40, 0x4f},
    {0x41, 0x4e}, {0x42, 0x4d}, {0x45, 0x4c}, {0x46, 0x4b}, {0x47, 0x49}, {0x50, 0x5f}, {0x51, 0x5e},
    {0x52, 0x5d}, {0x53, 0x5c}};

// Modules that answer every command with its reply code, the command's
// identifier and the data given per command code ("code=data"), except
// the frame identifiers that are silent.
ScriptedCanBusDevice::Responder modules(const QStringList& replyData, const QStringList& silent)
{
    // Both sides of an entry are hexadecimal: "01=8102" becomes key 1 with the two bytes 81 02. An
    // entry without "=" would make parts.at(1) run past the end of the list.
    QMap<int, QByteArray> data;
    for (const QString& entry : replyData) {
        const QStringList parts = entry.split(QLatin1Char('='));
        data.insert(parts.at(0).toInt(nullptr, 16), QByteArray::fromHex(parts.at(1).toLatin1()));
    }
    // The captures are copies because the device calls this responder after modules() has returned
    // and its locals are gone.
    return [data, silent](const QCanBusFrame& frame) {
        const QByteArray payload = frame.payload();
        // Going through quint8 keeps the code in 0 to 255 where plain char is signed, so it can
        // match the map keys.
        const int code = quint8(payload.at(0));
        // Silence is chosen by decimal frame identifier. Codes missing from ReplyCodes, such as
        // 0x23, 0x43 and 0x44, also get no answer. This return has to come before the reply is
        // built: the 0x44 frame is a single byte and has no payload.at(1) to echo.
        if (silent.contains(QString::number(frame.frameId())) || !ReplyCodes.contains(code))
            return QList<QCanBusFrame>();
        // For the "info" row the request 01 cc is answered with 0e cc 81 02, where cc is the
        // echoed command identifier. A command without an entry in data gets the two leading bytes
        // alone.
        QByteArray reply;
        reply.append(char(ReplyCodes.value(code)));
        reply.append(payload.at(1));
        reply.append(data.value(code));
        return QList<QCanBusFrame>{QCanBusFrame(frame.frameId(), reply)};
    };
}

// "identifier: payload" with the command identifier shown as "cc", sorted:
// the set forms visit their modules in no fixed order.
QStringList sent(const QList<QCanBusFrame>& frames)
{
    // Works on the hex text, where each payload byte takes two characters, so offset 2 with length
    // 2 is the second byte, the command identifier. It is masked because the rows cannot predict
    // its value.
    QStringList lines;
    for (const QCanBusFrame& frame : frames) {
        QString hex = QString::fromLatin1(frame.payload().toHex());
        const int code = quint8(frame.payload().at(0));
        // These two commands carry no identifier. In 0x43 the second byte is already data, as in
        // 4301f4 for 500, and masking it would hide part of the value under test.
        if (code != 0x43 && code != 0x44)
            hex.replace(2, 2, QStringLiteral("cc"));
        lines.append(QStringLiteral("%1: %2").arg(frame.frameId()).arg(hex));
    }
    // This is a text sort, so "10: ..." comes before "9: ..." and "21: ..." before "8: ...".
    // Expected lists must be written in that order, and a match says nothing about the order on
    // the bus.
    lines.sort();
    return lines;
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Each body turns what its operation hands back into text in out, so one string column can check
// numbers, flags, sets and error text alike. Bodies with nothing to report leave out untouched,
// which the rows expect as an empty string.
const QMap<QString, Operation>& operations()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid
    // for all callers.
    static const QMap<QString, Operation> table = {
        {"info", [](ProbeThread& p, QString& out) {
             quint16 firmware = 0;
             const bool r = p.info(0, 9, firmware);
             out = QString::number(firmware);
             return r;
         }},
        {"hardResponse set", [](ProbeThread& p, QString&) { return p.hardResponse(0, QSet<quint8>{0, 3}); }},
        {"hardResponse empty set", [](ProbeThread& p, QString&) { return p.hardResponse(1, QSet<quint8>()); }},
        {"softResponse set", [](ProbeThread& p, QString& out) {
             // The 99 is a marker: the row expects "7", so the operation must replace the set's
             // old content and not add to it. With one identifier left, the unordered loop below
             // still gives a fixed text.
             QSet<quint8> responding{99};
             const bool r = p.softResponse(0, QSet<quint8>{7, 8}, responding);
             QStringList ids;
             for (quint8 id : responding)
                 ids.append(QString::number(id));
             out = ids.join(QLatin1Char(','));
             return r;
         }},
        {"smCharge", [](ProbeThread& p, QString&) { return p.smCharge(1, true); }},
        {"smReset", [](ProbeThread& p, QString&) { return p.smReset(0); }},
        {"smRead", [](ProbeThread& p, QString& out) {
             quint16 value = 0;
             const bool r = p.smRead(0, true, value);
             out = QString::number(value);
             return r;
         }},
        {"smWrite", [](ProbeThread& p, QString&) { return p.smWrite(1, false, 0x8001); }},
        {"txSet 51", [](ProbeThread& p, QString& out) {
             // Starts as the opposite of the expected false, so an operation that never assigns it
             // fails the row. The 2047 body does the same the other way round.
             bool changed = true;
             const bool r = p.txSet(51, changed);
             out = flag(changed);
             return r;
         }},
        {"txSet 2047", [](ProbeThread& p, QString& out) {
             bool changed = false;
             const bool r = p.txSet(2047, changed);
             out = flag(changed);
             return r;
         }},
        {"txPositive", [](ProbeThread& p, QString&) { return p.txPositive(); }},
        {"txNegative", [](ProbeThread& p, QString&) { return p.txNegative(); }},
        {"txDischarge", [](ProbeThread& p, QString&) { return p.txDischarge(); }},
        {"txStop", [](ProbeThread& p, QString&) { return p.txStop(); }},
        {"txRead", [](ProbeThread& p, QString& out) {
             quint16 value = 0;
             const bool r = p.txRead(value);
             out = QString::number(value);
             return r;
         }},
        {"txWrite", [](ProbeThread& p, QString&) { return p.txWrite(0xfffe); }},
        {"tcSet", [](ProbeThread& p, QString& out) {
             // The reply data for this row is 02, not 01, and true is expected, so a nonzero byte
             // has to count as changed.
             bool changed = false;
             const bool r = p.tcSet(true, changed);
             out = flag(changed);
             return r;
         }},
        {"tcPositive", [](ProbeThread& p, QString&) { return p.tcPositive(); }},
        {"tcNegative", [](ProbeThread& p, QString&) { return p.tcNegative(); }},
        {"tcStop", [](ProbeThread& p, QString&) { return p.tcStop(); }},
        {"swConfigure block", [](ProbeThread& p, QString&) { return p.swConfigure(1, 4, 7, 20); }},
        {"swConfigure relay 15", [](ProbeThread& p, QString&) { return p.swConfigure(0, 2, 15); }},
        {"swConfigure relay 16", [](ProbeThread& p, QString&) { return p.swConfigure(0, 2, 16); }},
        {"swConfigure relay 65", [](ProbeThread& p, QString&) { return p.swConfigure(2, 7, 65); }},
        {"swConfigure relay 66", [](ProbeThread& p, QString& out) {
             // The error text is the value of interest here, since the row expects the call to be
             // refused without a frame being written.
             const bool r = p.swConfigure(0, 1, 66);
             out = p.error();
             return r;
         }},
        {"swOff", [](ProbeThread& p, QString&) { return p.swOff(0, 5, 3); }},
        {"swAMOff", [](ProbeThread& p, QString&) { return p.swAMOff(1, 1); }},
        {"swBNOff", [](ProbeThread& p, QString&) { return p.swBNOff(0, 2); }},
        {"swApply", [](ProbeThread& p, QString&) { return p.swApply(0); }},
        {"swReset", [](ProbeThread& p, QString&) { return p.swReset(2); }},
        {"rxSet output", [](ProbeThread& p, QString&) { return p.rxSet(7, true); }},
        {"rxSet input", [](ProbeThread& p, QString&) { return p.rxSet(9, true); }},
        {"rxSet set off", [](ProbeThread& p, QString&) { return p.rxSet(QSet<quint8>{8, 21}, false); }},
        {"rxRate set", [](ProbeThread& p, QString& out) {
             bool changed = false;
             const bool r = p.rxRate(QSet<quint8>{9, 10, 11}, true, changed);
             out = flag(changed);
             return r;
         }},
        {"rxRate500", [](ProbeThread& p, QString& out) {
             bool changed = true;
             const bool r = p.rxRate500(8, changed);
             out = flag(changed);
             return r;
         }},
        {"rxSwap set", [](ProbeThread& p, QString&) { return p.rxSwap(QSet<quint8>{10}, true); }},
        {"rxOff", [](ProbeThread& p, QString&) { return p.rxOff(9, true); }},
        {"rxStart", [](ProbeThread& p, QString&) { return p.rxStart(500); }},
        {"rxStop", [](ProbeThread& p, QString&) { return p.rxStop(); }},
        {"rxRead", [](ProbeThread& p, QString& out) {
             quint32 value = 0;
             const bool r = p.rxRead(9, value);
             out = QString::number(value);
             return r;
         }},
        {"rxWrite", [](ProbeThread& p, QString&) { return p.rxWrite(9, 0x80000001u); }},
    };
    return table;
}

} // namespace

// Qt Test calls the private slots by itself. A slot named like a test with _data appended supplies
// its rows, and the test body then runs once per row with QFETCH reading the columns by name.
class ModuleOperationsTest : public QObject
{
    Q_OBJECT

    // Runs one body against the scripted modules.
    static bool run(ScriptedCanBusDevice& device, ProbeThread& probe)
    {
        // The harness lives for this one run, while device and probe belong to the caller, so the
        // written frames, outcome and error can be read afterwards. The returned bool is the
        // harness's own result and is checked apart from probe.outcome().
        BusHarness harness(&device);
        return harness.run(&probe);
    }

private slots:
    void initTestCase()
    {
        // The tests require ToolBoard::on() to be false. When initTestCase fails, Qt Test runs
        // none of the test functions.
        QVERIFY(!ToolBoard::on());
    }

    // A row's tag, up to a possible " (", is the key into operations(), so renaming one side means
    // renaming the other. Frame identifiers in the rows follow hub * 100 plus the module's number:
    // swConfigure(1, 4, 7, 20) goes to 104.
    void operation_data()
    {
        // Holds "code=data" entries in hex, whereas silent below holds decimal frame identifiers.
        QTest::addColumn<QStringList>("replyData");
        QTest::addColumn<QStringList>("silent");
        QTest::addColumn<bool>("rOff");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("out");
        const QStringList none;
        // Values travel high byte first: 81 02 is 0x8102, which is 33026. A reader that swapped
        // the bytes or treated them as signed would give another number.
        QTest::newRow("info") << QStringList{"01=8102"} << none << false << QStringList{"9: 01cc"} << true << "33026";
        QTest::newRow("hardResponse set") << none << none << false << QStringList{"0: 00cc", "3: 00cc"} << true << "";
        // An empty set is a success that writes nothing.
        QTest::newRow("hardResponse empty set") << none << none << false << none << true << "";
        // Module 8 stays silent, yet the call succeeds. The silence shows in the returned set,
        // which holds 7 alone.
        QTest::newRow("softResponse set") << none << QStringList{"8"} << false << QStringList{"7: 00cc", "8: 00cc"}
                                          << true << "7";
        // Module 100 does not answer and true is still expected, so a missing reply is not a
        // failure for this operation.
        QTest::newRow("smCharge") << none << QStringList{"100"} << false << QStringList{"100: 14cc01"} << true << "";
        QTest::newRow("smReset") << none << none << false << QStringList{"0: 12cc"} << true << "";
        QTest::newRow("smRead") << QStringList{"16=ff01"} << none << false << QStringList{"0: 16cc01"} << true
                                << "65281";
        QTest::newRow("smWrite") << none << none << false << QStringList{"100: 17cc008001"} << true << "";
        // The index is sent as two bytes, high byte first: 51 is 0033 and 2047 in the next row is
        // 07ff.
        QTest::newRow("txSet 51") << QStringList{"20=00"} << none << false << QStringList{"1: 20cc0033"} << true
                                  << "false";
        QTest::newRow("txSet 2047") << QStringList{"20=80"} << none << false << QStringList{"1: 20cc07ff"} << true
                                    << "true";
        QTest::newRow("txPositive") << none << none << false << QStringList{"1: 21cc"} << true << "";
        QTest::newRow("txNegative") << none << none << false << QStringList{"1: 22cc"} << true << "";
        // Code 0x23 has no entry in ReplyCodes, so the scripted modules send nothing back. Success
        // therefore means the operation does not depend on a reply.
        QTest::newRow("txDischarge") << none << none << false << QStringList{"1: 23cc"} << true << "";
        QTest::newRow("txStop") << none << none << false << QStringList{"1: 24cc"} << true << "";
        QTest::newRow("txRead") << QStringList{"25=8000"} << none << false << QStringList{"1: 25cc"} << true
                                << "32768";
        QTest::newRow("txWrite") << none << none << false << QStringList{"1: 26ccfffe"} << true << "";
        QTest::newRow("tcSet") << QStringList{"50=02"} << none << false << QStringList{"2: 50cc01"} << true << "true";
        QTest::newRow("tcPositive") << none << none << false << QStringList{"2: 51cc"} << true << "";
        QTest::newRow("tcNegative") << none << none << false << QStringList{"2: 52cc"} << true << "";
        QTest::newRow("tcStop") << none << none << false << QStringList{"2: 53cc"} << true << "";
        QTest::newRow("swConfigure block") << none << none << false << QStringList{"104: 30cc0714"} << true << "";
        // Relays 15 and 16 sit on either side of a module boundary: on hub 0 the first goes to
        // module 3 and the second to module 4. Relay 65 below is accepted on hub 2 as byte 0x41,
        // while 66 is refused.
        QTest::newRow("swConfigure relay 15") << none << none << false << QStringList{"3: 30cc020f"} << true << "";
        QTest::newRow("swConfigure relay 16") << none << none << false << QStringList{"4: 30cc0210"} << true << "";
        QTest::newRow("swConfigure relay 65") << none << none << false << QStringList{"206: 30cc0741"} << true << "";
        // The check on the relay number comes before any bus traffic, so the frame list is empty
        // and the reason is found in the error text.
        QTest::newRow("swConfigure relay 66")
            << none << none << false << none << false
            << "Invalid task\nUsualThread::swConfigure, hub == 0, row == 1, relay == 66, "
               "!Assistant::validateSwitchRelay(relay)";
        QTest::newRow("swOff") << none << none << false << QStringList{"5: 33cc03"} << true << "";
        QTest::newRow("swAMOff") << none << none << false << QStringList{"103: 33cc01"} << true << "";
        QTest::newRow("swBNOff") << none << none << false << QStringList{"6: 33cc02"} << true << "";
        QTest::newRow("swApply") << none << none << false << QStringList{"3: 31cc", "4: 31cc", "5: 31cc", "6: 31cc"}
                                 << true << "";
        QTest::newRow("swReset")
            << none << none << false << QStringList{"203: 32cc", "204: 32cc", "205: 32cc", "206: 32cc"} << true << "";
        QTest::newRow("rxSet output") << none << none << true << QStringList{"7: 40cc01"} << true << "";
        // With ROff on, switching receiver 9 takes a second frame, 0x47, whose byte is the inverse
        // of the on state: 00 when switched on. Receiver 7 in the row above gets no such frame.
        QTest::newRow("rxSet input") << none << none << true << QStringList{"9: 40cc01", "9: 47cc00"} << true << "";
        // Of the two receivers, 21 gets the extra 47cc01 and 8 does not. The next row repeats the
        // call with ROff off, and the 0x47 frame disappears.
        QTest::newRow("rxSet set off") << none << none << true << QStringList{"21: 40cc00", "21: 47cc01", "8: 40cc00"}
                                       << true << "";
        QTest::newRow("rxSet set off (no ROff)") << none << none << false << QStringList{"21: 40cc00", "8: 40cc00"} << true
                                       << "";
        QTest::newRow("rxRate set") << QStringList{"41=00"} << none << false
                                    << QStringList{"10: 41cc01", "11: 41cc01", "9: 41cc01"} << true << "false";
        // Uses the same command as rxRate but sends 02, where rxRate with true sends 01.
        QTest::newRow("rxRate500") << QStringList{"41=00"} << none << false << QStringList{"8: 41cc02"} << true
                                   << "false";
        QTest::newRow("rxSwap set") << none << none << false << QStringList{"10: 42cc01"} << true << "";
        QTest::newRow("rxOff") << none << none << true << QStringList{"9: 47cc01"} << true << "";
        // Without ROff the call has nothing to send and still reports success.
        QTest::newRow("rxOff (no ROff)") << none << none << false << none << true << "";
        // Sent once to identifier 255 instead of to single receivers. The count follows the code
        // directly: 500 is 0x01f4.
        QTest::newRow("rxStart") << none << none << false << QStringList{"255: 4301f4"} << true << "";
        QTest::newRow("rxStop") << none << none << false << QStringList{"255: 44"} << true << "";
        // The word comes back as a raw 32-bit number, so 3fc00001 must give exactly 1069547521.
        // Passing it through a rounded decimal could lose the lowest bit.
        QTest::newRow("rxRead") << QStringList{"45=3fc00001"} << none << false << QStringList{"9: 45cc"} << true
                                << "1069547521";
        QTest::newRow("rxWrite") << none << none << false << QStringList{"9: 46cc80000001"} << true << "";
    }
    void operation()
    {
        QFETCH(QStringList, replyData);
        QFETCH(QStringList, silent);
        QFETCH(bool, rOff);
        QFETCH(QStringList, frames);
        QFETCH(bool, result);
        QFETCH(QString, out);
        // Cuts the tag at " (", so "rxOff (no ROff)" runs the "rxOff" body with other settings. A
        // tag without that text is used whole.
        const Operation operation = operations().value(QString::fromLatin1(QTest::currentDataTag()).section(QStringLiteral(" ("), 0, 0));
        // An unknown name yields an empty function. Stopping here avoids calling it inside the
        // probe, where it would throw.
        QVERIFY(operation);
        // Set for each row before the probe runs, so a row does not depend on the value an earlier
        // one left.
        Support::instance()->setROff(rOff);
        ScriptedCanBusDevice device;
        device.setResponder(modules(replyData, silent));
        QString got;
        ProbeThread probe([&](ProbeThread& p) { return operation(p, got); });
        // The lambdas refer to locals of this function. That holds because the run has ended
        // before they go out of scope, and got is read only after it.
        QVERIFY(run(device, probe));
        QCOMPARE(probe.outcome(), result);
        QCOMPARE(sent(device.written()), frames);
        QCOMPARE(got, out);
        for (const QCanBusFrame& frame : device.written())
            QVERIFY(quint8(frame.payload().at(1)) != 255 || frame.frameId() == 255);
        Support::instance()->setROff(false);
    }

    // One receiver answering 1 among 0s makes the set form report a change.
    void rxRateChangedByAny()
    {
        ScriptedCanBusDevice device;
        // Sends the 0x41 reply by hand, as modules() gives one answer per code and cannot let
        // receivers differ. Receiver 10 answers 1, while 9 and 11 answer 0.
        device.setResponder([](const QCanBusFrame& frame) {
            const char changed = frame.frameId() == 10 ? 1 : 0;
            return QList<QCanBusFrame>{QCanBusFrame(frame.frameId(), QByteArray::fromHex("4e") + frame.payload().mid(1, 1)
                                                                          + QByteArray(1, changed))};
        });
        bool changed = false;
        // The set is visited in no fixed order, so an operation that kept just the last reply
        // could end with the 0 of receiver 9 or 11. The flags have to be combined.
        ProbeThread probe([&](ProbeThread& p) { return p.rxRate(QSet<quint8>{9, 10, 11}, false, changed); });
        QVERIFY(run(device, probe));
        QVERIFY(probe.outcome());
        QVERIFY(changed);
    }

    void txSetShortCircuitFlag_data()
    {
        QTest::addColumn<int>("voltageIndex");
        QTest::addColumn<bool>("shortCircuit");
        // The limit lies between these two rows: 51 must set the flag and 52 must clear it.
        QTest::newRow("51") << 51 << true;
        QTest::newRow("52") << 52 << false;
        QTest::newRow("2047") << 2047 << false;
    }
    // Set before the write, also when the write fails.
    void txSetShortCircuitFlag()
    {
        QFETCH(int, voltageIndex);
        QFETCH(bool, shortCircuit);
        // Starts from the opposite value, so a flag that txSet leaves alone fails the test in both
        // directions.
        ShortCircuit::instance()->setShortCircuit(!shortCircuit);
        ScriptedCanBusDevice device;
        device.setRefuseWrites(true);
        ProbeThread probe([&](ProbeThread& p) {
            bool changed = false;
            return p.txSet(voltageIndex, changed);
        });
        QVERIFY(run(device, probe));
        QVERIFY(!probe.outcome());
        QCOMPARE(ShortCircuit::instance()->shortCircuit(), shortCircuit);
    }

    void timeLimit_data()
    {
        // The tags here are free descriptions, so the operation's key needs a column of its own.
        // The limits are in milliseconds.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("limit");
        QTest::newRow("pulse") << "txPositive" << 10;
        QTest::newRow("negative pulse") << "txNegative" << 10;
        QTest::newRow("stop") << "txStop" << 10;
        QTest::newRow("controller pulse") << "tcPositive" << 10;
        QTest::newRow("controller negative pulse") << "tcNegative" << 10;
        QTest::newRow("controller stop") << "tcStop" << 10;
        QTest::newRow("voltage index") << "txSet 2047" << 15;
        QTest::newRow("controller on") << "tcSet" << 15;
        QTest::newRow("transmitter read") << "txRead" << 15;
        QTest::newRow("soft") << "smReset" << 15;
        QTest::newRow("soft, hub 2") << "swReset" << 55;
        QTest::newRow("write") << "txWrite" << 100;
        QTest::newRow("receiver write") << "rxWrite" << 100;
    }
    void timeLimit()
    {
        QFETCH(QString, operation);
        QFETCH(int, limit);
        // No responder is set, so the operation waits for a reply until its time limit ends.
        ScriptedCanBusDevice device;
        qint64 elapsed = 0;
        QString out;
        ProbeThread probe([&](ProbeThread& p) {
            // Timed inside the body, so starting and stopping the harness does not count towards
            // the limit.
            QElapsedTimer timer;
            timer.start();
            const bool r = operations().value(operation)(p, out);
            elapsed = timer.elapsed();
            return r;
        });
        QVERIFY(run(device, probe));
        QVERIFY(!probe.outcome());
        QVERIFY2(elapsed >= limit, qPrintable(QString::number(elapsed)));
        // Leaves room for a slow machine but still catches a much longer limit: for 15 ms the
        // accepted range is 15 to 149 ms.
        QVERIFY2(elapsed < 10 * limit, qPrintable(QString::number(elapsed)));
        // The comma closes the number: without it a limit of 10 would also match "timeOut == 100".
        // The exact value is checked here because the measured time is only a rough bound.
        QVERIFY2(probe.error().contains(QStringLiteral("timeOut == %1,").arg(limit)), qPrintable(probe.error()));
    }

    void hardResponseText()
    {
        ScriptedCanBusDevice device;
        ProbeThread probe([](ProbeThread& p) { return p.hardResponse(0, 9); });
        QVERIFY(run(device, probe));
        QVERIFY(!probe.outcome());
        // Checked before first() is used below, which needs a non-empty list. It also shows that
        // the request is not repeated after the timeout.
        QCOMPARE(device.written().size(), 1);
        // The identifier differs between calls, so it is taken from the frame just written and
        // placed into the expected text as two hex digits.
        const QString commandIdentifier = QString::fromLatin1(device.written().first().payload().mid(1, 1).toHex());
        QCOMPARE(probe.error(),
                 QStringLiteral("Device does not respond\nUsualThread::hardResponse, hub == 0, hardwareIdentifier == "
                                "0x09, commandIdentifier == 0x%1, !waitMessage(hub, hardwareIdentifier, "
                                "Hardware::General::Message::RePing, commandIdentifier, "
                                "Hardware::Property::SoftTimeout)\n[1] Input voltage receiver #01")
                     .arg(commandIdentifier));
    }

    void softKeepsErrorText_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("out");
        // With no module answering, the set must come back empty, so the marker 99 placed by the
        // table's body has to be gone.
        QTest::newRow("softResponse") << "softResponse set" << "";
        QTest::newRow("smCharge") << "smCharge" << "";
    }
    // A silent module is no failure and leaves the earlier text as it was.
    void softKeepsErrorText()
    {
        QFETCH(QString, operation);
        QFETCH(QString, out);
        ScriptedCanBusDevice device;
        QString got;
        ProbeThread probe([&](ProbeThread& p) {
            // Set in the body just before the operation, so the text checked at the end can only
            // have survived the operation itself.
            p.setError(QStringLiteral("earlier"));
            return operations().value(operation)(p, got);
        });
        QVERIFY(run(device, probe));
        QVERIFY(probe.outcome());
        QCOMPARE(got, out);
        QCOMPARE(probe.error(), QStringLiteral("earlier"));
    }

    void softFailsOnRefusedWrite()
    {
        ScriptedCanBusDevice device;
        device.setRefuseWrites(true);
        // Starts as true and must still be true at the end: when the write fails, the output is
        // left alone and not set to false. A refused write is a failure here, unlike a module that
        // stays silent.
        bool responded = true;
        ProbeThread probe([&](ProbeThread& p) { return p.softResponse(1, 22, responded); });
        QVERIFY(run(device, probe));
        QVERIFY(!probe.outcome());
        QVERIFY(responded);
        QVERIFY(probe.error().startsWith(QStringLiteral("Can not send frame\n")));
    }

    void smSupplyVoltage_data()
    {
        QTest::addColumn<int>("hub");
        QTest::addColumn<QStringList>("replyData");
        QTest::addColumn<QStringList>("silentCommands");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QString>("readings");
        QTest::addColumn<QString>("sensors");
        // The raw values 2ee0 and 8001 read as 12000 and 32769. The readings column lists
        // external, internal, breaker and battery; the sensors column puts the stored keys in
        // front of the same four values.
        const QStringList data{"10=2ee0", "11=8001", "13=00", "15=00"};
        QTest::newRow("hub 0") << 0 << data << QStringList() << true
                               << QStringList{"0: 10cc", "0: 11cc", "0: 13cc", "0: 15cc"} << "12000 32769 false false"
                               << "0,1,2,3 12000 32769 false false";
        // A silent battery query still succeeds and counts as true, both in the output and in the
        // stored entry.
        QTest::newRow("hub 0, silent battery") << 0 << data << QStringList{"15"} << true
                                               << QStringList{"0: 10cc", "0: 11cc", "0: 13cc", "0: 15cc"}
                                               << "12000 32769 false true" << "0,1,2,3 12000 32769 false true";
        // On hub 1 no 0x13 frame is expected at all. The breaker output therefore keeps its preset
        // true, key 2 is missing, and the stored breaker value is false.
        QTest::newRow("hub 1, silent breaker and battery")
            << 1 << data << QStringList{"13", "15"} << true << QStringList{"100: 10cc", "100: 11cc", "100: 15cc"}
            << "12000 32769 true true" << "0,1,3 12000 32769 false true";
        // A silent internal voltage ends the call after two frames. The external value is already
        // delivered and stored under key 0, while the other outputs keep their presets of -1, true
        // and false.
        QTest::newRow("hub 0, silent internal") << 0 << data << QStringList{"11"} << false
                                                << QStringList{"0: 10cc", "0: 11cc"} << "12000 -1 true false"
                                                << "0 12000 0 false false";
    }
    void smSupplyVoltage()
    {
        QFETCH(int, hub);
        QFETCH(QStringList, replyData);
        QFETCH(QStringList, silentCommands);
        QFETCH(bool, result);
        QFETCH(QStringList, frames);
        QFETCH(QString, readings);
        QFETCH(QString, sensors);
        // Preset to true because rows expect false in the stored entry even for values that were
        // not queried. Old contents must therefore be dropped, not merged with the new readings.
        Sensors::instance()->setBatteryCharge(hub, true);
        Sensors::instance()->setCircuitBreaker(hub, true);
        ScriptedCanBusDevice device;
        const auto answer = modules(replyData, QStringList());
        // Silence is chosen by command code here. All of a hub's queries go to one frame
        // identifier, so modules()'s own silent list would mute them together.
        device.setResponder([&](const QCanBusFrame& frame) {
            if (silentCommands.contains(QString::fromLatin1(frame.payload().left(1).toHex())))
                return QList<QCanBusFrame>();
            return answer(frame);
        });
        float external = -1.0f;
        float internal = -1.0f;
        // Preset so that a value left alone shows: a silent battery query gives true.
        bool breaker = true;
        bool battery = false;
        ProbeThread probe([&](ProbeThread& p) {
            p.setError(QStringLiteral("earlier"));
            return p.smSupplyVoltage(hub, external, internal, breaker, battery);
        });
        QVERIFY(run(device, probe));
        QCOMPARE(probe.outcome(), result);
        QCOMPARE(sent(device.written()), frames);
        QCOMPARE(QStringLiteral("%1 %2 %3 %4").arg(external).arg(internal).arg(flag(breaker), flag(battery)), readings);
        // A silent battery counts as success, so it must not leave a timeout message behind.
        // Failing rows are left out because their text may change.
        if (result)
            QCOMPARE(probe.error(), QStringLiteral("earlier"));

        const SensorsData entry = Sensors::instance()->hubsSensorsData().value(hub);
        QStringList keys;
        for (quint8 key : entry.sensors())
            keys.append(QString::number(key));
        // The order in which the keys come out is not relied on. Sorting as text is enough while
        // keys have one digit.
        keys.sort();
        QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(keys.join(QLatin1Char(',')))
                     .arg(entry.externalSupplyVoltage())
                     .arg(entry.internalSupplyVoltage())
                     .arg(flag(entry.circuitBreaker()), flag(entry.batteryCharge())),
                 sensors);
    }

    // A short pulse against the simulated modules: every command is one
    // they understand, and the converted readings come out as set.
    void pulseAgainstSimulatedInstrument()
    {
        SimulatedInstrument instrument;
        instrument.setFastSampling(true);
        BusHarness harness(&instrument);
        float external = 0.0f;
        float internal = 0.0f;
        QVector<float> voltages;
        ProbeThread probe([&](ProbeThread& p) {
            bool breaker = false;
            bool battery = false;
            bool changed = false;
            quint32 voltageFactor = 0;
            quint32 currentFactor = 0;
            // Evaluation stops at the first failure and ends the body, so the factors below are
            // built only from words that were really read.
            if (!p.hardResponse(0, Assistant::hardwareIdentifiers(0))
                || !p.smSupplyVoltage(0, external, internal, breaker, battery) || !p.rxRead(8, voltageFactor)
                || !p.rxRead(7, currentFactor))
                return false;
            float factor;
            // The receiver's 32-bit word holds the bit pattern of a float. Copying the bytes keeps
            // that pattern, whereas a numeric conversion would turn it into a different value.
            std::memcpy(&factor, &voltageFactor, sizeof factor);
            // Both factors are registered before sampling starts, each under the identifier of the
            // receiver it was read from.
            Factors::instance()->addHardwareIdentifierFactor(8, factor);
            std::memcpy(&factor, &currentFactor, sizeof factor);
            Factors::instance()->addHardwareIdentifierFactor(7, factor);
            // The 3 has to agree with rxStart, the measurement timeout and the size checked at the
            // end.
            ReceiversData data(QSet<quint8>{7, 8}, 3);
            // The steps run from left to right and the first failure skips the rest. Relays are
            // set and applied and the receivers switched on before the voltage is raised, sampling
            // follows a delay of 40, and the pulse is stopped and discharged before the receivers
            // and switches are released.
            const bool pulse = p.swConfigure(0, 0, 1) && p.swConfigure(0, 0, 40) && p.swApply(0)
                               && p.rxSet(QSet<quint8>{7, 8}, true) && p.txSet(1023, changed) && p.txPositive()
                               && p.delay(40) && p.rxStart(3) && p.rxGet(data, Assistant::measurementTimeout(3), true)
                               && p.txStop() && p.txDischarge() && p.rxSet(QSet<quint8>{7, 8}, false)
                               && p.swReset(0);
            // Copied out because data ends with this body, while the samples are checked after the
            // run.
            voltages = data.receiverData(8);
            return pulse;
        });
        QVERIFY(harness.run(&probe));
        QVERIFY2(probe.outcome(), qPrintable(probe.error()));
        // Comparing with an empty list, instead of testing for emptiness, makes a failure show how
        // the lists differ.
        QCOMPARE(instrument.protocolErrors(), QStringList());
        QCOMPARE(external, 12500.0f);
        QCOMPARE(internal, 12000.0f);
        QCOMPARE(voltages.size(), 3);
        // Index 1023 of 2047 at a full scale of 500000 gives about 249878. One index step is about
        // 244, so a tolerance of 100 also catches an index that is off by one.
        for (const float voltage : voltages)
            QVERIFY2(qAbs(voltage - 1023.0f / 2047.0f * 500000.0f) < 100.0f, qPrintable(QString::number(voltage)));
    }
};

// Provides main() with a QCoreApplication, so no display is needed. The .moc include has to follow
// the class, because Q_OBJECT is used in a source file and its generated code needs the full
// definition.
QTEST_GUILESS_MAIN(ModuleOperationsTest)
#include "tst_moduleoperations.moc"
