#include "ClientConnection.h"
#include "Server.h"
#include "ServerProcess.h"

#include <QElapsedTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A client that sends tasks and does not read its reports: the server stops
// taking its frames instead of piling up reports, and loses none of them.
class TestBackPressure : public QObject
{
    Q_OBJECT

private slots:
    void clientThatNeverReads();
};

namespace {
constexpr quint16 TaskPort = 19818;
constexpr int Wait = 30000;
// Only a bound on the test's time: writes stall long before.
constexpr int WriteLimit = 120000;
// Far more tasks than the server may hold reports for: without a bound
// their error reports (no CAN device here) would take hundreds of MiB.
constexpr int MaxTasks = 800000;
// The reports held back (4 MiB), the read buffers and the allocator's
// slack: the plain build grows by about 6 MiB, a sanitizer's build by up
// to five times as much (freed blocks kept for a while, shadow memory).
// Without back-pressure the growth is hundreds of MiB.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr qint64 GrowthBoundKiB = 40 * 1024;
#else
constexpr qint64 GrowthBoundKiB = 16 * 1024;
#endif
// Writes that make no progress for this long: the server takes no more.
constexpr int StallMs = 2000;
} // namespace

void TestBackPressure::clientThatNeverReads()
{
    // No simulated instrument: every task is answered at once with an
    // error report several times the task's size.
    ServerProcess server(QStringLiteral(VELMORA_BINARY));
    QVERIFY(server.start());

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(TaskPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
    // The connection is taken and the dispatcher made before the start.
    QTest::qWait(500);
    const qint64 before = server.residentKiB();
    QVERIFY(before > 0);

    // Sensors tasks written, never a byte read, until the writes stall.
    int tasks = 0;
    QByteArray pending;
    qint64 peak = before;
    QElapsedTimer stalled;
    stalled.start();
    QElapsedTimer waited;
    waited.start();
    while (stalled.elapsed() < StallMs && waited.elapsed() < WriteLimit) {
        if (pending.isEmpty() && tasks == MaxTasks)
            break;
        if (pending.isEmpty())
            pending = ClientConnection::messageFrame(10, ClientConnection::identifierBody(quint32(++tasks)));
        const ssize_t written = ::send(fd, pending.constData(), size_t(pending.size()), MSG_NOSIGNAL);
        if (written > 0) {
            pending.remove(0, int(written));
            stalled.restart();
        } else {
            QVERIFY2(written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK), strerror(errno));
            QTest::qWait(20);
            peak = qMax(peak, server.residentKiB());
        }
    }
    const qint64 stalledAt = server.residentKiB();
    qInfo("Server VmRSS %lld KiB before, %lld KiB at most while %d tasks were written and none of their reports "
          "read",
          before, qMax(peak, stalledAt), tasks);
    QVERIFY2(tasks < MaxTasks, "the server took every task without its reports being read");
    QVERIFY2(qMax(peak, stalledAt) - before < GrowthBoundKiB,
             qPrintable(QStringLiteral("VmRSS %1 KiB before, %2 KiB at most").arg(before).arg(peak)));

    // Once the client reads, every report comes, in order.
    ClientConnection client;
    QVERIFY(client.socket().setSocketDescriptor(fd));
    client.send(pending);
    // Hundreds of thousands of reports: what is waited for is progress.
    const QList<ClientConnection::Reply> replies = client.takeReplies(tasks, Wait);
    QCOMPARE(replies.size(), tasks);
    for (int i = 0; i < tasks; ++i) {
        QCOMPARE(replies.at(i).code, 4);
        QCOMPARE(replies.at(i).identifier(), quint32(i + 1));
    }
    QCOMPARE(client.badFrames(), 0);
    QVERIFY(server.running());
}

QTEST_GUILESS_MAIN(TestBackPressure)
#include "tst_e2e_backpressure.moc"
