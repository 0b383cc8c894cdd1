/*
 * Checks how task objects are read from and written to their binary bodies. A row names a task
 * code, a body in hex and the expected fields; makeTask() picks the class, decode() fills it from
 * the bytes, and describe() flattens it into one line to compare. Complete bodies are also encoded
 * again and must give the same bytes, while cut, overlong or damaged ones are only decoded. The
 * code is not part of the body, so makeTask(), describe() and the rows have to agree on the
 * numbering.
 */
#include <QtTest>

#include <memory>

#include "CancelTask.h"
#include "CommandTask.h"
#include "EngineTask.h"
#include "EriTask.h"
#include "FindTask.h"
#include "HiddenTask.h"
#include "HubsTask.h"
#include "InitializeTask.h"
#include "LabTask.h"
#include "ResistanceTask.h"
#include "SensorsTask.h"
#include "SettingsTask.h"
#include "SpTask.h"
#include "StandTask.h"

namespace {

// Code 4 has no class here and gives null, as does any number above 14. decode() uses the result
// without a check, so rows may only name codes listed in this switch.
std::unique_ptr<Task> makeTask(int code)
{
    switch (code) {
    case 0: return std::make_unique<CancelTask>();
    case 1: return std::make_unique<CommandTask>();
    case 2: return std::make_unique<EngineTask>();
    case 3: return std::make_unique<EriTask>();
    case 5: return std::make_unique<FindTask>();
    case 6: return std::make_unique<HubsTask>();
    case 7: return std::make_unique<InitializeTask>();
    case 8: return std::make_unique<LabTask>();
    case 9: return std::make_unique<ResistanceTask>();
    case 10: return std::make_unique<SensorsTask>();
    case 11: return std::make_unique<SettingsTask>();
    case 12: return std::make_unique<SpTask>();
    case 13: return std::make_unique<HiddenTask>();
    case 14: return std::make_unique<StandTask>();
    }
    return nullptr;
}

// Hub first, then electrode: hub 1 with electrode 65 becomes "1.65".
QString text(const HubElectrode& e)
{
    return QStringLiteral("%1.%2").arg(e.hub()).arg(e.electrode());
}

QString text(const QPair<HubElectrode, HubElectrode>& pair)
{
    return text(pair.first) + '-' + text(pair.second);
}

QString text(const QByteArray& bytes)
{
    // A null array prints as the bare word null and an empty one as two quotes, so a row can tell
    // them apart. The bytes come out as lower-case hex, 0A0B as "0a0b".
    return bytes.isNull() ? QStringLiteral("null") : '"' + QString::fromLatin1(bytes.toHex()) + '"';
}

QString text(const QMap<quint8, QPair<HubElectrode, HubElectrode>>& map)
{
    QStringList entries;
    // QMap iterates in ascending key order, so the text does not follow the order in the body:
    // EriBody holds key 12 before key 0 but prints 0 first.
    for (auto it = map.begin(); it != map.end(); ++it)
        entries << QStringLiteral("%1:%2").arg(it.key()).arg(text(it.value()));
    return '{' + entries.join(',') + '}';
}

// Every field through its accessor, in wire order, as one line.
QString describe(const Task& task)
{
    QStringList f{QStringLiteral("id=%1").arg(task.identifier())};
    // The casts below are unchecked and rely on code() matching the real class. Codes 0 and 10
    // have no case because those tasks show nothing beyond the identifier.
    switch (task.code()) {
    case 1: {
        const auto& t = static_cast<const CommandTask&>(task);
        f << text(t.command()) << text(t.parameters()) << QString::number(t.pause());
        break;
    }
    case 2: {
        const auto& t = static_cast<const EngineTask&>(task);
        f << QString::number(t.ex()) << QString::number(t.voltageIndex());
        break;
    }
    case 3: {
        const auto& t = static_cast<const EriTask&>(task);
        f << text(t.abHubsElectrodes()) << text(t.channelsMnHubsElectrodes()) << QString::number(t.passAbElectrodes());
        break;
    }
    case 5: {
        const auto& t = static_cast<const FindTask&>(task);
        f << QString::number(t.plus()) << QString::number(t.hub());
        break;
    }
    case 6: f << QString::number(static_cast<const HubsTask&>(task).hubs()); break;
    case 7: {
        const auto& t = static_cast<const InitializeTask&>(task);
        QStringList factors;
        // One reference serves both begin() and end(), so the two iterators belong to the same map
        // even if the accessor returns a copy.
        const auto& map = t.hardwareIdentifiersAssignedFactors();
        for (auto it = map.begin(); it != map.end(); ++it)
            factors << QStringLiteral("%1:%2").arg(it.key()).arg(double(it.value()));
        f << QString::number(t.locale()) << QString::number(t.resetAssignedFactors())
          << '{' + factors.join(',') + '}';
        break;
    }
    case 8: {
        const auto& t = static_cast<const LabTask&>(task);
        QStringList pairs;
        for (const auto& p : t.rowsRelays())
            pairs << QStringLiteral("%1/%2").arg(p.first).arg(p.second);
        QStringList rows;
        for (quint8 r : t.rows())
            rows << QString::number(r);
        f << QString::number(t.test()) << '[' + pairs.join(',') + ']' << '[' + rows.join(',') + ']'
          << QString::number(t.hub()) << QString::number(t.hardwareIdentifier()) << QString::number(t.firstRelay())
          << QString::number(t.lastRelay()) << QString::number(t.cycles()) << QString::number(t.pulse())
          << QString::number(t.pause()) << QString::number(t.samples()) << QString::number(t.voltageIndex())
          << QString::number(t.convert()) << QString::number(t.positive()) << QString::number(t.plus());
        break;
    }
    case 9: f << text(static_cast<const ResistanceTask&>(task).hubElectrode()); break;
    case 11: {
        const auto& t = static_cast<const SettingsTask&>(task);
        // Converting to text keeps six significant digits, which hides float rounding: the
        // single-precision 0.1 prints as "0.1", and 200000000 prints as "2e+08".
        f << QString::number(double(t.coefficientOfVariation())) << QString::number(double(t.maximumOutputPower()))
          << QString::number(t.maximumStackings()) << QString::number(t.minimumStackings())
          << QString::number(double(t.outputVoltage())) << QString::number(t.pauseDelay())
          << QString::number(t.pauseSamples()) << QString::number(t.pulseDelay()) << QString::number(t.pulseSamples())
          << QString::number(t.selfPotentialSamples()) << QString::number(t.sixtySamplesPerSecond())
          << QString::number(t.tanrow());
        break;
    }
    case 12: f << text(static_cast<const SpTask&>(task).channelsMnHubsElectrodes()); break;
    case 13: {
        const auto& t = static_cast<const HiddenTask&>(task);
        f << QString::number(t.open()) << QString::number(t.plus()) << QString::number(t.aElectrode())
          << QString::number(t.bElectrode()) << QString::number(t.pulseDuration()) << QString::number(t.samples())
          << QString::number(double(t.outputVoltage())) << QString::number(double(t.bridgeResistance()))
          << QString::number(double(t.targetResistance()));
        break;
    }
    case 14: {
        const auto& t = static_cast<const StandTask&>(task);
        f << QString::number(t.test()) << QString::number(t.hardwareIdentifier()) << QString::number(t.firstRelay())
          << QString::number(t.lastRelay()) << QString::number(t.rows()) << QString::number(t.time())
          << QString::number(t.cycles()) << QString::number(t.am());
        break;
    }
    }
    return f.join(' ');
}

// Bodies with a distinct value in every field (hex, spaces between fields).
const char* const CommandBody = "01020304 00000003616263 000000020A0B 0BB8";
// Numbers are big-endian: a four-byte identifier, a four-byte signed value, then a two-byte index,
// where 07FF is 2047.
const char* const EngineBody = "00000001 00000002 07FF";
// After the identifier come two hub and electrode pairs, a four-byte entry count, entries of five
// bytes and a flag. 0C 00 05 00 06 reads as key 12 with 0.5 and 0.6. Map entries must be listed
// here from the highest key down, because fullBody() compares the encoded bytes and the map is
// written in that order.
const char* const EriBody = "00000003 0102 0304 00000002 0C00050006 0001070108 01";
// Each entry is a one-byte key and an eight-byte double, again with the higher key first: 8 with
// 1.5, then 7 with -0.25.
const char* const InitializeBody = "00000007 01 01 00000002 08 3FF8000000000000 07 BFD0000000000000";
// Both lists carry their own four-byte count: two pairs, 1/2 and 3/65, then one row, 7. The whole
// body is 38 bytes long.
const char* const LabBody = "00000008 00000010 00000002 0102 0341 00000001 07 01 05 02 41"
                            " 000A 0028 0014 01F4 0033 01 00 01";
const char* const ResistanceBody = "00000009 0141";
// Fractional fields take eight bytes. The first is the single-precision 0.1 widened to double, not
// the nearest double to 0.1, so a pass through float gives back the same bytes. The whole body is
// 42 bytes long.
const char* const SettingsBody = "0000000B 3FB99999A0000000 41A7D78400000000 0A 03 410E848000000000"
                                 " 0064 0005 00C8 0006 0007 01 01";
const char* const SpBody = "0000000C 00000001 0200100011";
const char* const HiddenBody = "0000000D 01 01 02 03 03E8 0064 410E848000000000 4029000000000000 408F400000000000";
// Test 5, four single bytes, the two-byte values 50 and 3, and a closing flag, 17 bytes in all.
const char* const StandBody = "0000000E 00000005 04 10 20 08 0032 0003 01";

} // namespace

class TasksTest : public QObject
{
    Q_OBJECT

private:
    // The column names and types must match the QFETCH lines in the test slots. A slot that needs
    // one more column adds it after this call, so its rows supply that value last.
    static void addColumns()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("fields");
    }
    static void row(const char* name, int code, const QByteArray& hex, const QString& fields)
    {
        // QByteArray::fromHex() skips characters that are not hex digits, so the spaces between
        // fields do not change the bytes.
        QTest::newRow(name) << code << QByteArray::fromHex(hex) << fields;
    }
    // The first bytes of a body, as hex.
    static QByteArray cut(const char* hex, int bytes) { return QByteArray::fromHex(hex).left(bytes).toHex(); }

    // Reports nothing about a short or damaged body; the tests see that only in the fields that
    // come out.
    static std::unique_ptr<Task> decode(int code, const QByteArray& body)
    {
        std::unique_ptr<Task> task = makeTask(code);
        task->fromByteArray(body);
        return task;
    }

private slots:
    void fullBody_data()
    {
        addColumns();
        QTest::addColumn<int>("timeout");
        const auto add = [](const char* name, int code, const char* hex, const char* fields, int timeout) {
            QTest::newRow(name) << code << QByteArray::fromHex(hex) << QString(fields) << timeout;
        };
        add("cancel", 0, "0000002A", "id=42", 5000);
        // The identifier 01020304 is 16909060. Each byte array is preceded by its length, so
        // 00000003 takes the three bytes 616263, and the final 0BB8 is a pause of 3000.
        add("command", 1, CommandBody, "id=16909060 \"616263\" \"0a0b\" 3000", 5000);
        add("engine", 2, EngineBody, "id=1 2 2047", 0);
        add("eri", 3, EriBody, "id=3 1.2-3.4 {0:1.7-1.8,12:0.5-0.6} 1", 0);
        add("find", 5, "00000005 01 03", "id=5 1 3", 5000);
        add("hubs", 6, "00000006 04", "id=6 4", 5000);
        add("initialize", 7, InitializeBody, "id=7 1 1 {7:-0.25,8:1.5}", 5000);
        add("lab", 8, LabBody, "id=8 16 [1/2,3/65] [7] 1 5 2 65 10 40 20 500 51 1 0 1", 0);
        add("resistance", 9, ResistanceBody, "id=9 1.65", 5000);
        add("sensors", 10, "0000000A", "id=10", 5000);
        add("settings", 11, SettingsBody, "id=11 0.1 2e+08 10 3 250000 100 5 200 6 7 1 1", 5000);
        add("sp", 12, SpBody, "id=12 {2:0.16-0.17}", 0);
        add("hidden", 13, HiddenBody, "id=13 1 1 2 3 1000 100 250000 12.5 1000", 0);
        add("stand", 14, StandBody, "id=14 5 4 16 32 8 50 3 1", 0);
        // Empty and null byte arrays stay apart.
        add("command empty and null", 1, "00000001 00000000 FFFFFFFF 0001", "id=1 \"\" null 1", 5000);
    }
    void fullBody()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, body);
        QFETCH(QString, fields);
        QFETCH(int, timeout);
        const std::unique_ptr<Task> task = decode(code, body);
        QCOMPARE(task->code(), code);
        QCOMPARE(task->timeout(), timeout);
        QCOMPARE(describe(*task), fields);
        // Compared as hex so that a mismatch can be read in the output. This also catches a field
        // that is decoded correctly but written in the wrong place or width.
        QCOMPARE(task->toByteArray().toHex(), body.toHex());
    }

    // Cut, damaged and overlong bodies, and what construction alone gives.
    void partialBody_data()
    {
        addColumns();
        QTest::addColumn<bool>("decoded");
        const auto add = [](const char* name, int code, const QByteArray& hex, const char* fields) {
            QTest::newRow(name) << code << QByteArray::fromHex(hex) << QString(fields) << true;
        };
        // These rows skip decoding, so the fields show what the constructor sets. The body column
        // is filled only because every row needs all columns.
        const auto constructed = [](const char* name, int code, const char* fields) {
            QTest::newRow(name) << code << QByteArray() << QString(fields) << false;
        };
        add("cancel empty", 0, "", "id=0");
        add("cancel half identifier", 0, "0000", "id=0");
        constructed("engine constructed", 2, "id=0 5 0");
        // Decoding overwrites every field, even those the body does not reach: the constructor's 5
        // becomes 0 here instead of surviving.
        add("engine identifier only", 2, cut(EngineBody, 4), "id=1 0 0");
        // Nine bytes are the identifier, the first value and half of the index. A number that is
        // cut in half reads as 0, not as the part that arrived.
        add("engine half index", 2, cut(EngineBody, 9), "id=1 2 0");
        add("engine ex -1", 2, "00000001 FFFFFFFF 0001", "id=1 -1 1");
        // The constructed hub and electrode are both 255, whereas a body that stops before them
        // gives 0.0 in the next row.
        constructed("resistance constructed", 9, "id=0 255.255");
        add("resistance identifier only", 9, cut(ResistanceBody, 4), "id=9 0.0");
        add("resistance hub only", 9, cut(ResistanceBody, 5), "id=9 1.0");
        constructed("lab constructed", 8, "id=0 0 [] [] 0 0 0 0 0 0 0 0 0 0 1 0");
        // 37 of the 38 bytes leave out just the last one, so only the final field falls to 0.
        add("lab ends after convert", 8, cut(LabBody, 37), "id=8 16 [1/2,3/65] [7] 1 5 2 65 10 40 20 500 51 1 0 0");
        // Eleven bytes stop one short of the end of the pair count, so both lists are empty and
        // every later field is 0, including the one the constructor sets to 1.
        add("lab ends in pairs", 8, cut(LabBody, 11), "id=8 16 [] [] 0 0 0 0 0 0 0 0 0 0 0 0");
        add("lab test -1", 8, "00000008 FFFFFFFF", "id=8 -1 [] [] 0 0 0 0 0 0 0 0 0 0 0 0");
        add("stand test -1", 14, "0000000E FFFFFFFF 04", "id=14 -1 4 0 0 0 0 0 0");
        add("settings 41 bytes", 11, cut(SettingsBody, 41), "id=11 0.1 2e+08 10 3 250000 100 5 200 6 7 1 0");
        // Sixteen bytes are the identifier, the first double and half of the second, which reads
        // as 0 like everything after it.
        add("settings ends in a double", 11, cut(SettingsBody, 16), "id=11 0.1 0 0 0 0 0 0 0 0 0 0 0");
        // After two entries a single byte is left, too little for the third. The whole map is
        // dropped, and the flag reads 0 although the last byte is 01, because reading does not
        // resume after a failure.
        add("eri map count 3 holds 2", 3, "00000003 0102 0304 00000003 0C00050006 0001070108 01",
            "id=3 1.2-3.4 {} 0");
        add("eri ends after B", 3, cut(EriBody, 8), "id=3 1.2-3.4 {} 0");
        // Seventeen bytes hold the count of two and exactly one complete entry. That entry is
        // dropped as well, since a map is kept whole or not at all.
        add("eri map ends in an entry", 3, cut(EriBody, 17), "id=3 1.2-3.4 {} 0");
        // Both factors stay in the map under key 8, and iteration gives the later one first.
        add("initialize twice the same identifier", 7, "00000007 00 00 00000002 08 3FF8000000000000 08 BFD0000000000000",
            "id=7 0 0 {8:-0.25,8:1.5}");
        add("initialize factor cut", 7, cut(InitializeBody, 20), "id=7 1 1 {}");
        // Fourteen bytes end inside the length of the parameters, which come out null and not
        // empty.
        add("command parameters cut", 1, cut(CommandBody, 14), "id=16909060 \"616263\" null 0");
        add("sp ends in an entry", 12, cut(SpBody, 11), "id=12 {}");
        add("hidden ends after samples", 13, cut(HiddenBody, 12), "id=13 1 1 2 3 1000 100 0 0 0");
        add("stand ends in time", 14, cut(StandBody, 13), "id=14 5 4 16 32 8 0 0 0");
        // Bytes past the last field are ignored and leave the decoded fields as they are.
        add("find trailing bytes", 5, "00000005 01 03 FFFFFFFF", "id=5 1 3");
        add("hubs trailing bytes", 6, "00000006 04 05", "id=6 4");
    }
    void partialBody()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, body);
        QFETCH(QString, fields);
        QFETCH(bool, decoded);
        // An empty body that is decoded and a body that is not decoded at all give different
        // fields, so the flag decides and not the length of the body.
        const std::unique_ptr<Task> task = decoded ? decode(code, body) : makeTask(code);
        QCOMPARE(describe(*task), fields);
    }

    // A count far beyond the body must neither throw nor reserve memory for
    // it; the container and every later field come out empty or zero.
    void hostileCount_data()
    {
        addColumns();
        // As a count this is 1073741824, more than five billion bytes of five-byte map entries,
        // while the bodies below hold only a few bytes after it.
        const QByteArray huge = "40000000";
        const QByteArray all = "FFFFFFFF";
        row("eri map", 3, "00000003 0102 0304 " + huge + " 0C00050006 01", "id=3 1.2-3.4 {} 0");
        row("eri map all ones", 3, "00000003 0102 0304 " + all + " 0C00050006 01", "id=3 1.2-3.4 {} 0");
        row("sp map", 12, "0000000C " + huge + " 0200100011", "id=12 {}");
        row("initialize map", 7, "00000007 01 01 " + huge + " 08 3FF8000000000000", "id=7 1 1 {}");
        row("lab pairs", 8, "00000008 00000010 " + huge + " 00000001 07 01 05 02 41 000A",
            "id=8 16 [] [] 0 0 0 0 0 0 0 0 0 0 0 0");
        // The pairs were complete before the bad count and are kept; only the rows and what
        // follows them are lost.
        row("lab rows", 8, "00000008 00000010 00000001 0102 " + huge + " 07 01 05 02 41 000A",
            "id=8 16 [1/2] [] 0 0 0 0 0 0 0 0 0 0 0 0");
        row("command word", 1, "00000001 " + huge + " 616263 00000000 0001", "id=1 null null 0");
        // One below FFFFFFFF, which marks a null array and would be a valid length. This value is
        // a real length that the body cannot fill.
        row("command word all but null", 1, "00000001 FFFFFFFE 616263 00000000 0001", "id=1 null null 0");
        row("command parameters", 1, "00000001 00000001 61 " + huge + " 0A0B 0001", "id=1 \"61\" null 0");
    }
    void hostileCount()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, body);
        QFETCH(QString, fields);
        // Declared outside the try block so that the task is still there for the comparison after
        // it.
        std::unique_ptr<Task> task;
        try {
            // Turns a failed allocation into an ordinary test failure with a clear message, and
            // QFAIL leaves the slot before the empty pointer could be used.
            task = decode(code, body);
        } catch (const std::bad_alloc&) {
            QFAIL("decoding threw std::bad_alloc");
        }
        QCOMPARE(describe(*task), fields);
    }
};

QTEST_GUILESS_MAIN(TasksTest)
#include "tst_tasks.moc"
