#include "Server.h"
#include "ServerSide.h"

#include <QtTest>

// The client service's frame cutting, fed read after read as the socket
// brings the bytes: the delimiter search resumes where the last one ended,
// and a frame the service declines stays for the next call.
class TestServer : public QObject
{
    Q_OBJECT

private slots:
    void cutAcrossReads_data();
    void cutAcrossReads();
    void declinedFrameStays();
};

namespace {
const QByteArray& delimiter()
{
    return ServerSide::Property::Delimiter;
}

QByteArrayList pieces(const QByteArray& stream, int size)
{
    QByteArrayList reads;
    for (int at = 0; at < stream.size(); at += size)
        reads.append(stream.mid(at, size));
    return reads;
}
} // namespace

void TestServer::cutAcrossReads_data()
{
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<int>("bound");
    QTest::addColumn<QByteArrayList>("frames");
    QTest::addColumn<QByteArray>("left");

    const QByteArray& d = delimiter();
    const QByteArray two = "ab" + d + "cd" + d;
    // Wherever a read ends inside the delimiter, the next search must look
    // back far enough to find it whole.
    for (const int k : {1, 15, d.size() - 1})
        QTest::addRow("delimiter split after %d bytes", k)
            << QByteArrayList{two.left(2 + k), two.mid(2 + k)} << Server::MaxBuffer << QByteArrayList{"ab", "cd"}
            << QByteArray();
    QTest::newRow("one byte at a time") << pieces(two + "e", 1) << Server::MaxBuffer << QByteArrayList{"ab", "cd"}
                                        << QByteArray("e");
    const QByteArray long_(5000, 'x');
    QTest::newRow("a long frame in 1 KiB drips")
        << pieces(long_ + d + "y", 1024) << Server::MaxBuffer << QByteArrayList{long_} << QByteArray("y");
    // Past the bound only the tail that may begin a delimiter is kept, and
    // the delimiter it begins is still found.
    QTest::newRow("delimiter split at the bound")
        << QByteArrayList{QByteArray(100, 'x') + d.left(10), d.mid(10) + "z" + d} << 64
        << QByteArrayList{QByteArray(20, 'x'), "z"} << QByteArray();
}

void TestServer::cutAcrossReads()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(int, bound);
    QFETCH(QByteArrayList, frames);
    QFETCH(QByteArray, left);
    if (bound < Server::MaxBuffer)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Server::on_readyRead, m_buffer")));

    QByteArray buffer;
    int searched = 0;
    QByteArrayList taken;
    for (const QByteArray& read : reads) {
        buffer.append(read);
        QVERIFY(Server::takeFrames(buffer, searched, bound, [&taken](const QByteArray& frame) {
            taken.append(frame);
            return true;
        }));
        QVERIFY(searched >= 0 && searched <= buffer.size());
    }
    QCOMPARE(taken, frames);
    QCOMPARE(buffer, left);
}

void TestServer::declinedFrameStays()
{
    const QByteArray& d = delimiter();
    QByteArray buffer = "one" + d + "two" + d + "three" + d + "fo";
    int searched = 0;
    QByteArrayList taken;
    bool decline = false;
    const auto handle = [&taken, &decline](const QByteArray& frame) {
        if (decline && frame == "two")
            return false;
        taken.append(frame);
        return true;
    };

    decline = true;
    QVERIFY(!Server::takeFrames(buffer, searched, Server::MaxBuffer, handle));
    QCOMPARE(taken, QByteArrayList{"one"});
    QCOMPARE(buffer, "two" + d + "three" + d + "fo");

    // Taken later, with the bytes that came meanwhile; nothing is lost,
    // nothing taken twice.
    decline = false;
    buffer.append("ur" + d);
    QVERIFY(Server::takeFrames(buffer, searched, Server::MaxBuffer, handle));
    QCOMPARE(taken, (QByteArrayList{"one", "two", "three", "four"}));
    QCOMPARE(buffer, QByteArray());
}

QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
