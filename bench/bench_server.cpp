// Round trips and throughput of the server binary over loopback, and its
// resident memory before and after; the main thread's time for bytes
// without a delimiter, dripped in 1 KiB writes and in one write. Then, against the simulated instrument
// at its real 20 ms sampling period, the round trip of Sensors tasks sent one
// after another while a resistivity measurement runs: they are answered from
// the cached readings, so what they take is the main thread's own delay.

#include "ClientConnection.h"
#include "Customize.h"
#include "EriScenario.h"
#include "ServerProcess.h"
#include "ServerSession.h"
#include "ServerSide.h"
#include "SettingsTask.h"
#include "TaskFromFields.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr quint16 TaskPort = 19818;
constexpr int Sequential = 1000;
constexpr int BackToBack = 10000;
constexpr int DripBytes = 8 * 1024 * 1024;
constexpr int DripPiece = 1024;
// Between two drips, so that each arrives as a read of its own.
constexpr unsigned long DripGapUs = 100;

struct Figures
{
    double median;
    double p99;
    double largest;
};

Figures figures(std::vector<double> times)
{
    if (times.empty())
        return {-1, -1, -1};
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[times.size() * 99 / 100], times.back()};
}

// The default settings with a fixed, long stacking, so that one measurement
// runs for about ten seconds.
QByteArray longSettings(quint32 identifier)
{
    return taskFromFields<SettingsTask>(identifier, 0.1f, 2.0e8f, quint8(30), quint8(30), 100.0f, quint16(20),
                                        quint16(1), quint16(40), quint16(8), quint16(5), false, false)
        .toByteArray();
}

// Waits for the reply of one code and identifier, dropping the others.
bool replyOf(ClientConnection& client, int code, quint32 identifier, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        client.waitForReplies(1, 100);
        for (const ClientConnection::Reply& reply : client.takeReplies()) {
            if (reply.code == code && reply.identifier() == identifier)
                return true;
            if (reply.code == 4 && reply.identifier() == identifier) {
                std::fprintf(stderr, "task %u refused or failed\n", identifier);
                return false;
            }
        }
    }
    return false;
}

// Sensors tasks one after another, 5 ms apart so that they cover every step
// of the measurement, while a resistivity measurement runs; a measurement
// that ends is started again, and a Sensors task sent after its end (then
// run by a thread of its own) is not counted.
Figures sensorsUnderLoad(ClientConnection& client, int* measurements)
{
    constexpr int Count = 2000;
    constexpr int Gap = 5;
    constexpr quint32 EriBase = 1000000;
    const EriTask eri = EriScenario::task(QStringLiteral("0:10"), QStringLiteral("0:40"),
                                          QStringLiteral("0=0:14/0:16 1=0:16/0:18 2=0:18/0:20 4=0:25/0:27"));
    auto startEri = [&](quint32 identifier) {
        EriTask task = eri;
        task.setIdentifier(identifier);
        client.send(ClientConnection::messageFrame(3, task.toByteArray()));
        ++*measurements;
    };
    quint32 eriIdentifier = EriBase;
    startEri(eriIdentifier);
    // Let the measurement get past its set-up.
    client.settle(500);

    std::vector<double> times;
    times.reserve(Count);
    for (quint32 i = 1; times.size() < size_t(Count) && i < 10 * Count; ++i) {
        client.settle(Gap);
        QElapsedTimer timer;
        timer.start();
        client.sendTask(10, i);
        bool answered = false;
        bool eriEnded = false;
        while (!answered && !eriEnded && timer.elapsed() < 30000) {
            client.waitForReplies(1, 100);
            for (const ClientConnection::Reply& reply : client.takeReplies()) {
                const quint32 identifier = reply.identifier();
                if (reply.code == 10 && identifier == i && !eriEnded) {
                    answered = true;
                    times.push_back(timer.nsecsElapsed() / 1000.0);
                } else if (identifier == eriIdentifier) {
                    if (reply.code != 3) {
                        std::fprintf(stderr, "the measurement failed\n");
                        return figures({});
                    }
                    eriEnded = true;
                }
            }
        }
        if (eriEnded) {
            // The Sensors task may now be a thread of its own; the next
            // measurement replaces it and its reply never comes.
            startEri(++eriIdentifier);
            client.settle(500);
        } else if (!answered) {
            std::fprintf(stderr, "no reply to Sensors task %u\n", i);
            return figures({});
        }
    }
    return figures(times);
}

// `gap` ms between a reply and the next task.
Figures roundTrips(ClientConnection& client, qint8 code, int gap = 0)
{
    std::vector<double> times;
    times.reserve(Sequential);
    for (int i = 0; i < Sequential; ++i) {
        if (gap > 0)
            client.settle(gap);
        QElapsedTimer timer;
        timer.start();
        client.sendTask(code, static_cast<quint32>(i));
        if (!client.waitForReplies(1, 10000)) {
            std::fprintf(stderr, "no reply to task %d\n", i);
            return {-1, -1, -1};
        }
        times.push_back(timer.nsecsElapsed() / 1000.0);
        client.takeReplies();
    }
    return figures(times);
}

// Time the server's main thread has spent on a processor so far, in ns;
// -1 when unknown.
qint64 mainThreadNs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const qint64 ns = file.readAll().split(' ').value(0).toLongLong(&ok);
    return ok ? ns : -1;
}

// Main-thread milliseconds per MiB of bytes without a delimiter, written in
// pieces of `piece` bytes; -1 when the server did not come through.
double dripMsPerMiB(ServerProcess& server, ClientConnection& client, quint32 identifier, int piece)
{
    // The delimiter less its last byte, again and again: it never completes
    // one, and gives the search no long skips.
    const QByteArray& delimiter = ServerSide::Property::Delimiter;
    const QByteArray bytes = delimiter.left(delimiter.size() - 1).repeated(DripBytes / (delimiter.size() - 1) + 1).left(DripBytes);
    // Each piece goes out at once, not gathered behind the last one.
    client.socket().setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const qint64 start = mainThreadNs(server.pid());
    for (int at = 0; at < bytes.size(); at += piece) {
        client.send(bytes.mid(at, piece));
        while (client.socket().bytesToWrite() > 0)
            client.socket().waitForBytesWritten(10000);
        if (piece < bytes.size())
            QThread::usleep(DripGapUs);
    }
    // The delimiter ends the stray bytes (a frame with a bad digest), and
    // the answer to the Cancel behind it tells that all have been cut.
    client.send(ServerSide::Property::Delimiter);
    client.sendTask(0, identifier);
    if (!replyOf(client, 0, identifier, 60000))
        return -1;
    const qint64 end = mainThreadNs(server.pid());
    if (start < 0 || end < 0)
        return -1;
    return (end - start) / 1e6 / (DripBytes / (1024.0 * 1024.0));
}

// Round trips, throughput and memory of the server without a CAN device.
bool plainFigures()
{
    ServerProcess server(ServerProcess::builtBinary());
    if (!server.start()) {
        std::fprintf(stderr, "the server did not start\n");
        return false;
    }
    ClientConnection client;
    if (!client.connectTo(TaskPort)) {
        std::fprintf(stderr, "no connection\n");
        return false;
    }
    client.sendTask(0, 0);
    client.waitForReplies(1, 10000);
    client.takeReplies();
    const qint64 before = server.residentKiB();

    const Figures cancel = roundTrips(client, 0);
    const Figures refused = roundTrips(client, 3);

    QByteArray frames;
    for (int i = 0; i < BackToBack; ++i)
        frames += ClientConnection::messageFrame(i % 2 == 0 ? 0 : 3, ClientConnection::identifierBody(i));
    QElapsedTimer timer;
    timer.start();
    client.send(frames);
    const bool all = client.waitForReplies(BackToBack, 60000);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const qint64 after = server.residentKiB();
    client.takeReplies();
    const double dripped = dripMsPerMiB(server, client, 1000001, DripPiece);
    const double whole = dripMsPerMiB(server, client, 1000002, DripBytes);

    std::printf("Cancel round trip (1000 sequential): median %.1f us, p99 %.1f us, largest %.1f us\n",
                cancel.median, cancel.p99, cancel.largest);
    std::printf("Refused task round trip (1000 sequential, no CAN device): median %.1f us, p99 %.1f us, "
                "largest %.1f us\n",
                refused.median, refused.p99, refused.largest);
    std::printf("Throughput (10000 tasks back to back, Cancel and refused alternating): %.0f tasks/s%s\n",
                BackToBack / seconds, all ? "" : " (not all answered)");
    std::printf("Server resident memory: %lld KiB before, %lld KiB after\n", static_cast<long long>(before),
                static_cast<long long>(after));
    std::printf("Bytes without a delimiter (8 MiB), main-thread time: %.1f ms per MiB in 1 KiB writes, "
                "%.1f ms per MiB in one write\n",
                dripped, whole);
    return all && dripped >= 0 && whole >= 0;
}

// The same binary with the simulated instrument in place of can0.
bool loadedFigures()
{
    ServerSession session;
    if (!session.start()) {
        std::fprintf(stderr, "the server with the simulated instrument did not start\n");
        return false;
    }
    ClientConnection& client = session.client();
    // Factors for the converted readings, then a long stacking.
    client.sendTask(7, 1);
    if (!replyOf(client, 7, 1, 20000))
        return false;
    client.send(ClientConnection::messageFrame(11, longSettings(2)));
    if (!replyOf(client, 11, 2, 20000))
        return false;
    const Figures idle = roundTrips(client, 0);
    const Figures paced = roundTrips(client, 0, 5);
    const Figures sensorsIdle = roundTrips(client, 10, 5);
    int measurements = 0;
    const Figures loaded = sensorsUnderLoad(client, &measurements);
    if (loaded.median < 0)
        return false;
    std::printf("Simulated instrument, Cancel round trip while idle: median %.1f us, p99 %.1f us, largest %.1f us\n",
                idle.median, idle.p99, idle.largest);
    std::printf("Simulated instrument, Cancel round trip while idle, 5 ms apart: median %.1f us, p99 %.1f us, "
                "largest %.1f us\n",
                paced.median, paced.p99, paced.largest);
    std::printf("Simulated instrument, Sensors task run by its thread while idle, 5 ms apart: median %.1f us, "
                "p99 %.1f us, largest %.1f us\n",
                sensorsIdle.median, sensorsIdle.p99, sensorsIdle.largest);
    std::printf("Sensors round trip during a resistivity measurement (2000 sequential, 5 ms apart, 20 ms sampling, "
                "%d measurements): median %.1f us, p99 %.1f us, largest %.1f us\n",
                measurements, loaded.median, loaded.p99, loaded.largest);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    // One after the other: both bind the fixed ports.
    const bool plain = plainFigures();
    const bool loaded = loadedFigures();
    return plain && loaded ? 0 : 1;
}
