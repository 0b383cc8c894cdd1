// Round trips and throughput of the server binary over loopback, and its
// resident memory before and after.

#include "ClientConnection.h"
#include "ServerProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Port of the server on the loopback interface; main() gives up with status 1 when nothing accepts
// the connection there.
constexpr quint16 TaskPort = 19818;
constexpr int Sequential = 1000;
constexpr int BackToBack = 10000;

// Round-trip times in microseconds; both are -1 when a reply stayed out.
struct Figures
{
    double median;
    double p99;
};

// Keeps one task in flight at a time: the next is sent only after the previous reply has been
// taken, so no time includes queueing behind another task. A single missing reply within 10 s
// gives up the whole series.
Figures roundTrips(ClientConnection& client, qint8 code)
{
    std::vector<double> times;
    times.reserve(Sequential);
    for (int i = 0; i < Sequential; ++i) {
        QElapsedTimer timer;
        timer.start();
        client.sendTask(code, static_cast<quint32>(i));
        if (!client.waitForReplies(1, 10000)) {
            std::fprintf(stderr, "no reply to task %d\n", i);
            return {-1, -1};
        }
        times.push_back(timer.nsecsElapsed() / 1000.0);
        client.takeReplies();
    }
    // With 1000 sorted times the median is element 500 and p99 is element 990, so ten values lie
    // at or above the p99 position.
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[times.size() * 99 / 100]};
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    ServerProcess server(QStringLiteral(VELMORA_BINARY));
    if (!server.start()) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    ClientConnection client;
    if (!client.connectTo(TaskPort)) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }
    // One Cancel is exchanged before the first memory reading, so that the cost of accepting the
    // connection is already in "before".
    client.sendTask(0, 0);
    client.waitForReplies(1, 10000);
    client.takeReplies();
    const qint64 before = server.residentKiB();

    const Figures cancel = roundTrips(client, 0);
    const Figures refused = roundTrips(client, 3);

    // The 10000 frames are encoded before the timer starts, which keeps that work out of the
    // throughput. Even numbers are Cancel and odd ones code 3, 5000 of each.
    QByteArray frames;
    for (int i = 0; i < BackToBack; ++i)
        frames += ClientConnection::messageFrame(i % 2 == 0 ? 0 : 3, ClientConnection::identifierBody(i));
    QElapsedTimer timer;
    timer.start();
    client.send(frames);
    const bool all = client.waitForReplies(BackToBack, 60000);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const qint64 after = server.residentKiB();

    std::printf("Cancel round trip (1000 sequential): median %.1f us, p99 %.1f us\n", cancel.median, cancel.p99);
    std::printf("Refused task round trip (1000 sequential, no CAN device): median %.1f us, p99 %.1f us\n",
                refused.median, refused.p99);
    std::printf("Throughput (10000 tasks back to back, Cancel and refused alternating): %.0f tasks/s%s\n",
                BackToBack / seconds, all ? "" : " (not all answered)");
    std::printf("Server resident memory: %lld KiB before, %lld KiB after\n", static_cast<long long>(before),
                static_cast<long long>(after));
    return all ? 0 : 1;
}
