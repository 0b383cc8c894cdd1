#include "ClientConnection.h"
#include "Hardware.h"
#include "Info.h"
#include "SendQueue.h"
#include "SmallWindowClient.h"

#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <linux/sockios.h>
#include <sys/ioctl.h>

// The identification service, in-process, over real TCP sockets.
class TestInfo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void blockEvery500Ms();
    void oneClientAtATime();
    void chattyClientIsIgnored();
    void stalledClientHoldsOneBlock();

private:
    static QByteArray expectedBlock();
    // Reads until `size` bytes have come; the time of the last byte.
    static qint64 readBytes(QTcpSocket& socket, int size, QByteArray& bytes, const QElapsedTimer& clock);

    // Created without a parent, so cleanupTestCase has to delete it.
    Info* m_info = nullptr;
};

namespace {
constexpr quint16 Port = 22539;
constexpr int Wait = 5000;
} // namespace

QByteArray TestInfo::expectedBlock()
{
    return ClientConnection::identificationBlock(QStringLiteral("Jurnet"), QHostInfo::localHostName());
}

// Gives up after Wait with fewer bytes than asked for, which the caller's comparison then shows.
// The result is read from the caller's clock, not from the local time-out timer.
qint64 TestInfo::readBytes(QTcpSocket& socket, int size, QByteArray& bytes, const QElapsedTimer& clock)
{
    QElapsedTimer timer;
    timer.start();
    while (bytes.size() < size && timer.elapsed() < Wait) {
        if (socket.bytesAvailable() == 0)
            QTest::qWait(5);
        // Reading no more than is missing leaves a following block in the socket for the next
        // call.
        bytes.append(socket.read(size - bytes.size()));
    }
    return clock.elapsed();
}

void TestInfo::initTestCase()
{
    m_info = new Info(Hardware::ServerSide::Property::Name, nullptr);
}

void TestInfo::cleanupTestCase()
{
    delete m_info;
}

void TestInfo::blockEvery500Ms()
{
    const QByteArray block = expectedBlock();
    QTcpSocket socket;
    QElapsedTimer clock;
    clock.start();
    socket.connectToHost(QStringLiteral("127.0.0.1"), Port);
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::ConnectedState, Wait);

    QByteArray first;
    const qint64 firstAt = readBytes(socket, block.size(), first, clock);
    QCOMPARE(first, block);
    QByteArray second;
    const qint64 secondAt = readBytes(socket, block.size(), second, clock);
    QCOMPARE(second, block);
    // Nothing before the first interval; margins hold on a loaded machine.
    QVERIFY2(firstAt >= 450, qPrintable(QString::number(firstAt)));
    // Looser than the first bound, because a first block noticed late shortens the gap: blocks
    // sent at 500 and 1000 ms, the first read at 650, are 350 ms apart.
    QVERIFY2(secondAt - firstAt >= 300, qPrintable(QString::number(secondAt - firstAt)));
    QVERIFY2(secondAt < 5000, qPrintable(QString::number(secondAt)));
}

void TestInfo::oneClientAtATime()
{
    const QByteArray block = expectedBlock();
    QTcpSocket first;
    first.connectToHost(QStringLiteral("127.0.0.1"), Port);
    QTRY_COMPARE_WITH_TIMEOUT(first.state(), QAbstractSocket::ConnectedState, Wait);
    // Gives the service time to accept the first client and stop listening.
    QTest::qWait(100);

    // The port does not listen while a client is served.
    QTcpSocket refused;
    refused.connectToHost(QStringLiteral("127.0.0.1"), Port);
    QTRY_COMPARE_WITH_TIMEOUT(refused.state(), QAbstractSocket::UnconnectedState, Wait);
    QCOMPARE(refused.error(), QAbstractSocket::ConnectionRefusedError);

    first.disconnectFromHost();
    QTest::qWait(100);
    QTcpSocket next;
    next.connectToHost(QStringLiteral("127.0.0.1"), Port);
    QTRY_COMPARE_WITH_TIMEOUT(next.state(), QAbstractSocket::ConnectedState, Wait);
    QElapsedTimer clock;
    clock.start();
    QByteArray bytes;
    readBytes(next, block.size(), bytes, clock);
    QCOMPARE(bytes, block);
}

void TestInfo::chattyClientIsIgnored()
{
    const QByteArray block = expectedBlock();
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), Port);
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::ConnectedState, Wait);
    socket.write(QByteArray(256 * 1024, 'z'));
    QElapsedTimer clock;
    clock.start();
    QByteArray bytes;
    readBytes(socket, 2 * block.size(), bytes, clock);
    QCOMPARE(bytes, block + block);
    // What the client sent is not kept on the service's side either.
    QTcpSocket* served = m_info->findChild<QTcpSocket*>();
    // The lookup works only while the served socket is a descendant of m_info in the QObject tree.
    QVERIFY(served != nullptr);
    QCOMPARE(served->bytesAvailable(), 0);
}

void TestInfo::stalledClientHoldsOneBlock()
{
    // A client that takes nothing, watched from the service's side for a
    // good while after its window closed: the service holds back one block
    // for it, not one more each tick. The bytes held are counted as the
    // service counts them, by what this kernel tells.
    const int block = expectedBlock().size();
    auto* listening = m_info->findChild<QTcpServer*>();
    QVERIFY(listening != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(listening->isListening(), Wait);
    SmallWindowClient client(Port);
    QVERIFY(client.connected());
    QTRY_VERIFY_WITH_TIMEOUT(!listening->isListening() && m_info->findChildren<QTcpSocket*>().size() == 1, Wait);
    QTcpSocket* served = m_info->findChild<QTcpSocket*>();

    const SendQueue::Count count = SendQueue::read(served->socketDescriptor()).count;
    if (count == SendQueue::Count::None) {
        // Only the service's own buffer can be watched: the kernel's send
        // buffer fills first, and the one-block bound cannot be told.
        int bytes = 0;
        for (const unsigned long request : {SIOCOUTQNSD, SIOCOUTQ})
            QVERIFY2(::ioctl(int(served->socketDescriptor()), request, &bytes) != 0, "the kernel does tell");
        qInfo("this kernel tells no bytes held for the client; only the service's buffer is watched");
    } else {
        qInfo("held bytes counted as the kernel's %s bytes",
              count == SendQueue::Count::Unsent ? "unsent" : "unacknowledged");
    }

    constexpr int Watched = 20 * ServerSide::Info::Interval;
    constexpr int WatchLimit = 60000;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer holding;
    qint64 most = 0;
    while (clock.elapsed() < WatchLimit && !(holding.isValid() && holding.elapsed() >= Watched)) {
        QTest::qWait(ServerSide::Info::Interval / 5);
        QCOMPARE(m_info->findChild<QTcpSocket*>(), served);
        const SendQueue::Reading inKernel = SendQueue::read(served->socketDescriptor());
        QCOMPARE(inKernel.count, count);
        const qint64 unsent = served->bytesToWrite() + inKernel.bytes;
        most = qMax(most, unsent);
        if (unsent == 0)
            holding.invalidate();
        else if (!holding.isValid())
            holding.start();
    }
    if (count != SendQueue::Count::None)
        QVERIFY2(holding.isValid() && holding.elapsed() >= Watched,
                 qPrintable(QStringLiteral("blocks held back for %1 ms").arg(holding.isValid() ? holding.elapsed() : 0)));
    QVERIFY2(most <= block, qPrintable(QStringLiteral("%1 bytes held back, a block is %2").arg(most).arg(block)));
}

QTEST_GUILESS_MAIN(TestInfo)
#include "tst_e2e_info.moc"
