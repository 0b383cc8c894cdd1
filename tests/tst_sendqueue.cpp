#include "SendQueue.h"
#include "SmallWindowClient.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

// What SendQueue tells of a socket, against what the kernel really holds of
// it: the bytes written to a loopback peer that reads nothing, less those
// that reached the peer. The identification service bounds a stalled
// client by this count, so a count that tells too little lets the kernel's
// send buffer fill with stale blocks.
class TestSendQueue : public QObject
{
    Q_OBJECT

private slots:
    void countsWhatThePeerHasNotGot();
};

namespace {
constexpr int Written = 64 * 1024;
constexpr int SettleLimit = 10000;
constexpr int SettlePeriod = 50;
// Longer than the longest delayed acknowledgement (200 ms), so that what
// the peer took is acknowledged once the readings stand still.
constexpr int SettledReadings = 6;

// Writes without blocking until `size` bytes are taken or the kernel takes
// no more; the bytes taken.
int writeUpTo(int descriptor, int size)
{
    const QByteArray bytes(size, 'v');
    int written = 0;
    while (written < size) {
        const ssize_t sent =
            ::send(descriptor, bytes.constData() + written, size_t(size - written), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent <= 0)
            break;
        written += int(sent);
    }
    return written;
}
} // namespace

void TestSendQueue::countsWhatThePeerHasNotGot()
{
    QTcpServer listening;
    QVERIFY(listening.listen(QHostAddress::LocalHost));
    SmallWindowClient peer(listening.serverPort());
    QVERIFY(peer.connected());
    QVERIFY(listening.waitForNewConnection(5000));
    QTcpSocket* const socket = listening.nextPendingConnection();
    QVERIFY(socket != nullptr);
    const int served = int(socket->socketDescriptor());

    const SendQueue::Reading first = SendQueue::read(served);
    if (first.count == SendQueue::Count::None) {
        int bytes = 0;
        QVERIFY2(::ioctl(served, SIOCOUTQNSD, &bytes) != 0,
                 "the kernel tells the unsent bytes, yet no count was told");
        QVERIFY2(::ioctl(served, SIOCOUTQ, &bytes) != 0,
                 "the kernel tells the unacknowledged bytes, yet no count was told");
        QCOMPARE(first.bytes, qint64(0));
        qInfo("this kernel tells no bytes held for a peer; nothing to count against");
        return;
    }
    const bool unsent = first.count == SendQueue::Count::Unsent;
    qInfo("checking the kernel's %s bytes", unsent ? "unsent" : "unacknowledged");

    // A send buffer that takes the whole write at once, so what was written
    // is known to the byte, and is many of the peer's windows.
    const int sendBuffer = 4 * Written;
    QVERIFY(::setsockopt(served, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer) == 0);
    QCOMPARE(writeUpTo(served, Written), Written);

    // The peer's receive queue read on both sides of the count, so that
    // both are of one moment; taken once it and the count stand still.
    QElapsedTimer clock;
    clock.start();
    int atPeer = -1;
    SendQueue::Reading told{-1, first.count};
    int still = 0;
    while (still < SettledReadings && clock.elapsed() < SettleLimit) {
        QTest::qWait(SettlePeriod);
        const int before = peer.queuedBytes();
        const SendQueue::Reading reading = SendQueue::read(served);
        if (peer.queuedBytes() != before) {
            still = 0;
            continue;
        }
        still = before == atPeer && reading.bytes == told.bytes ? still + 1 : 0;
        atPeer = before;
        told = reading;
    }
    QCOMPARE(told.count, first.count);

    // The bytes the peer has not got are unsent, on their way, or taken by
    // the peer and not yet acknowledged. The last two are within the window
    // the peer offered, and its receive buffer bounds that window: so the
    // unsent bytes are at most one receive buffer short of those the peer
    // has not got, and the unacknowledged ones at most one more.
    const qint64 held = Written - atPeer;
    const qint64 window = peer.receiveBuffer();
    const QString figures = QStringLiteral("told %1, written %2, at the peer %3, its receive buffer %4")
                                .arg(told.bytes)
                                .arg(Written)
                                .arg(atPeer)
                                .arg(window);
    qInfo("%s", qPrintable(figures));
    QVERIFY2(atPeer > 0 && window > 0 && held > 4 * window, qPrintable(figures));
    QVERIFY2(told.bytes > 0, qPrintable(figures));
    if (unsent)
        QVERIFY2(told.bytes <= held && told.bytes >= held - window, qPrintable(figures));
    else
        QVERIFY2(told.bytes >= held && told.bytes <= held + window, qPrintable(figures));
}

QTEST_GUILESS_MAIN(TestSendQueue)
#include "tst_sendqueue.moc"
