// Writes the seed corpora of the fuzz targets: for the receive path one
// valid frame per task code and the damaged streams the tests know; for the
// bodies one plausible body per task code and the hostile ones; for the
// validations the same bodies under two process-wide states.
//
//     make_corpus DIR      writes DIR/receive, DIR/bodies and DIR/validate

#include "Customize.h"
#include "ServerSide.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QPair>
#include <QVector>

#include <cstdio>
#include <functional>

namespace {

// The callback gets a stream over a fresh array, so fields land in the order it writes them and a
// nested call can build an inner blob first.
QByteArray bytes(const std::function<void(QDataStream&)>& write)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    // The stream settings affect only what is written after them, so this must come before the
    // callback runs.
    Customize::customizeDataStream(&stream);
    write(stream);
    return out;
}

using Pair = QPair<QPair<quint8, quint8>, QPair<quint8, quint8>>;

// One plausible body per task code, fields in the order they travel.
QMap<int, QByteArray> validBodies()
{
    // Code 4 has no entry, as the receive target counts it as no task code. The casts in the
    // writers fix each field's width: quint8(0) travels as one byte, while a bare 0 would travel
    // as four and shift every field behind it.
    QMap<int, QByteArray> bodies;
    bodies[0] = bytes([](QDataStream& s) { s << quint32(1); });
    bodies[1] = bytes([](QDataStream& s) {
        s << quint32(2) << QByteArray::fromHex("0107") << QByteArray::fromHex("00100020") << quint16(50);
    });
    bodies[2] = bytes([](QDataStream& s) { s << quint32(3) << qint32(1) << quint16(1024); });
    bodies[3] = bytes([](QDataStream& s) {
        s << quint32(4) << quint8(0) << quint8(10) << quint8(0) << quint8(40);
        QMap<quint8, Pair> channels;
        channels.insert(0, Pair({0, 14}, {0, 16}));
        channels.insert(1, Pair({0, 16}, {0, 18}));
        channels.insert(4, Pair({0, 25}, {0, 27}));
        s << channels << true;
    });
    bodies[5] = bytes([](QDataStream& s) { s << quint32(5) << true << quint8(1); });
    bodies[6] = bytes([](QDataStream& s) { s << quint32(6) << quint8(2); });
    bodies[7] = bytes([](QDataStream& s) {
        QMap<quint8, float> factors;
        factors.insert(7, 1.25f);
        factors.insert(9, 0.975f);
        s << quint32(7) << quint8(1) << false << factors;
    });
    bodies[8] = bytes([](QDataStream& s) {
        s << quint32(8) << qint32(9) << QVector<QPair<quint8, quint8>>({{0, 1}, {1, 17}})
          << QVector<quint8>({0, 1, 2}) << quint8(0) << quint8(3) << quint8(0) << quint8(65) << quint16(2)
          << quint16(100) << quint16(50) << quint16(10) << quint16(400) << true << true << false;
    });
    bodies[9] = bytes([](QDataStream& s) { s << quint32(9) << quint8(0) << quint8(12); });
    bodies[10] = bytes([](QDataStream& s) { s << quint32(10); });
    bodies[11] = bytes([](QDataStream& s) {
        s << quint32(11) << 1.0f << 100000.0f << quint8(8) << quint8(2) << 50000.0f << quint16(60) << quint16(3)
          << quint16(60) << quint16(10) << quint16(25) << false << true;
    });
    bodies[12] = bytes([](QDataStream& s) {
        QMap<quint8, Pair> channels;
        channels.insert(0, Pair({0, 1}, {0, 2}));
        channels.insert(12, Pair({1, 30}, {1, 31}));
        s << quint32(12) << channels;
    });
    bodies[13] = bytes([](QDataStream& s) {
        s << quint32(13) << true << false << quint8(3) << quint8(9) << quint16(200) << quint16(20) << 12000.0f
          << 100.0f << 2500.0f;
    });
    bodies[14] = bytes([](QDataStream& s) {
        s << quint32(14) << qint32(2) << quint8(3) << quint8(0) << quint8(65) << quint8(8) << quint16(100)
          << quint16(1) << true;
    });
    return bodies;
}

// Bodies that lie about their counts and lengths or stop short.
QList<QPair<int, QByteArray>> hostileBodies()
{
    // Read big-endian this is 2147483632, just below 2^31 and so still positive as a signed 32-bit
    // count. For code 1 it follows the four identifier bytes, where the first byte array's length
    // belongs, with no data behind it.
    const QByteArray huge = QByteArray::fromHex("7ffffff0");
    // A list of pairs and not a map, because codes 1 and 3 appear twice.
    return {
        {0, QByteArray()},
        {2, QByteArray::fromHex("00000001ffffffff")},
        {3, QByteArray::fromHex("00000001000a0028") + huge},
        {3, QByteArray::fromHex("00000001000a0028000000020300") },
        {1, QByteArray::fromHex("00000001") + huge},
        {1, QByteArray::fromHex("00000001ffffffffffffffff0032")},
        {7, QByteArray::fromHex("0000000101") + huge},
        {8, QByteArray::fromHex("0000000100000009") + huge + huge},
        {9, QByteArray::fromHex("00000001")},
        {11, QByteArray::fromHex("000000017ff8000000000000fff0000000000000")},
        {12, QByteArray::fromHex("00000001ffffffff")},
        {13, QByteArray::fromHex("000000010101")},
        {14, QByteArray::fromHex("00000001ffffffff")},
    };
}

// The digest is written as given and not compared with the payload; a matching one is up to the
// caller. The delimiter passes through the stream operator too, whereas the hand-built streams in
// main append its bare bytes.
QByteArray frame(const QByteArray& payload, const QByteArray& digest)
{
    return bytes([&](QDataStream& s) { s << payload << digest << ServerSide::Property::Delimiter; });
}

// The payload is one code byte and then the body with its own length in front, and the digest
// covers all of that. The code is narrowed to qint8, so -1 travels as the byte 255.
QByteArray messageFrame(int code, const QByteArray& body)
{
    const QByteArray payload = bytes([&](QDataStream& s) { s << qint8(code) << body; });
    return frame(payload, QCryptographicHash::hash(payload, QCryptographicHash::Sha256));
}

// Opening for writing truncates, so a rerun replaces a file of the same name. A short write counts
// as a failure.
bool write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

// Exits with 2 on a wrong argument count, 1 if a directory or file could not be written, and 0
// otherwise.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus DIR\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    // QFile does not create directories, so all three must exist before the first write. mkpath
    // also succeeds on a directory that is already there.
    if (!root.mkpath(QStringLiteral("receive")) || !root.mkpath(QStringLiteral("bodies"))
        || !root.mkpath(QStringLiteral("validate")))
        return 1;
    const QString receive = root.filePath(QStringLiteral("receive/"));
    const QString bodies = root.filePath(QStringLiteral("bodies/"));
    const QString validate = root.filePath(QStringLiteral("validate/"));
    // Collected with &=, which does not short-circuit: after one failure the remaining files are
    // still attempted.
    bool ok = true;
    // One hub at twenty samples per second; four hubs at sixty with tanrow.
    const QByteArray states = QByteArray::fromHex("0033");
    // Puts the code first and the state second, the layout the validation target reads. The inner
    // parentheses matter: state + body is a byte array, while code + state alone would add two
    // numbers. The file names end in -state-0 and -state-51.
    const auto writeValidate = [&](const QString& name, int code, const QByteArray& body) {
        for (const char state : states)
            ok &= write(validate + name + QStringLiteral("-state-%1").arg(quint8(state)), char(code) + (state + body));
    };

    const QMap<int, QByteArray> valid = validBodies();
    for (auto it = valid.cbegin(); it != valid.cend(); ++it) {
        ok &= write(receive + QStringLiteral("task-%1").arg(it.key()), messageFrame(it.key(), it.value()));
        ok &= write(bodies + QStringLiteral("task-%1").arg(it.key()), char(it.key()) + it.value());
        writeValidate(QStringLiteral("task-%1").arg(it.key()), it.key(), it.value());
    }
    // Advanced only in the first statement of the loop, which must stay first so that one number
    // names the same body in all three directories.
    int n = 0;
    for (const auto& hostile : hostileBodies()) {
        ok &= write(bodies + QStringLiteral("hostile-%1").arg(++n), char(hostile.first) + hostile.second);
        // The digest is computed over the hostile body, so the frame itself is intact and the
        // damage lies in the body alone.
        ok &= write(receive + QStringLiteral("hostile-body-%1").arg(n), messageFrame(hostile.first, hostile.second));
        writeValidate(QStringLiteral("hostile-%1").arg(n), hostile.first, hostile.second);
    }

    const QByteArray& delimiter = ServerSide::Property::Delimiter;
    const QByteArray cancel = messageFrame(0, valid.value(0));
    const QByteArray sensors = messageFrame(10, valid.value(10));
    QByteArray wrongDigest = cancel;
    // In the cancel frame, 4 bytes of payload length, 9 of payload and 4 of digest length come
    // first, so the digest starts at index 17 and index 20 is its fourth byte. XOR with a nonzero
    // value is sure to change it.
    wrongDigest[20] = char(wrongDigest.at(20) ^ 0x5a);
    // The digest will match the whole payload, but the receiver cuts at the first delimiter, so
    // the first piece holds less than its payload length claims.
    const QByteArray payloadWithDelimiter = bytes([&](QDataStream& s) { s << qint8(1) << (delimiter + "x"); });
    QByteArray burst;
    for (int i = 0; i < 20; ++i)
        burst += i % 2 ? cancel : sensors;
    // The keys become file names beside task-N and hostile-body-N, so they must differ from those.
    // The 700 stray bytes exceed the receive target's bound of 512: with reads of at most 200
    // bytes the buffer first passes the bound at 513 to 712 bytes, before the delimiter has
    // arrived, and is trimmed. Delivered in one read, the same bytes become part of the first
    // frame instead.
    const QMap<QString, QByteArray> streams = {
        {QStringLiteral("two-frames"), cancel + sensors},
        {QStringLiteral("burst"), burst},
        {QStringLiteral("half-frame"), cancel + sensors.left(sensors.size() / 2)},
        {QStringLiteral("wrong-digest-then-good"), wrongDigest + cancel},
        {QStringLiteral("code-4"), messageFrame(4, valid.value(0))},
        {QStringLiteral("code-255"), messageFrame(-1, valid.value(0))},
        {QStringLiteral("huge-payload-length"), QByteArray::fromHex("fffffff0") + QByteArray(100, 'p') + delimiter},
        {QStringLiteral("huge-digest-length"),
         QByteArray::fromHex("0000000170ffffff00") + QByteArray(100, 'd') + delimiter},
        {QStringLiteral("delimiter-in-payload"),
         frame(payloadWithDelimiter, QCryptographicHash::hash(payloadWithDelimiter, QCryptographicHash::Sha256))},
        {QStringLiteral("stray-bytes-then-frame"), QByteArray(700, 'x') + cancel},
        {QStringLiteral("delimiter-split-by-bound"), QByteArray(600, 'y') + delimiter.left(20) + delimiter.mid(20)},
        {QStringLiteral("empty-frames"), delimiter + delimiter + cancel},
    };
    // These go to the receive directory only, since the other two targets expect a code byte and a
    // body, not a framed stream.
    for (auto it = streams.cbegin(); it != streams.cend(); ++it)
        ok &= write(receive + it.key(), it.value());
    return ok ? 0 : 1;
}
