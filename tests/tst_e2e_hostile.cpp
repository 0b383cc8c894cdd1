#include "CanBusDeviceFactory.h"
#include "ClientConnection.h"
#include "Core.h"
#include "Customize.h"
#include "Hardware.h"
#include "Info.h"
#include "ProbeThread.h"
#include "Recovery.h"
#include "Server.h"
#include "ServerProcess.h"
#include "ServerSession.h"
#include "ServerSide.h"
#include "SimulatedInstrument.h"
#include "SmallWindowClient.h"
#include "Task.h"
#include "UsualThread.h"

#include <QHostInfo>
#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <functional>

// A client that sends garbage, impossible lengths and floods of tasks must
// not stop the server from answering or make its memory grow without bound.
class TestHostileClient : public QObject
{
    Q_OBJECT

private slots:
    void serverKeepsAnswering();
    void megabyteOfFramesInOneWrite();
    void identificationClientThatPausesReading();
    void identificationClientThatNeverReads();
    void abandonedThreadsBounded_data();
    void abandonedThreadsBounded();
};

namespace {
constexpr int Wait = 20000;
// Far below the noise sent: a receive buffer without bound would pass it.
constexpr qint64 GrowthBoundKiB = 40 * 1024;
constexpr int NoiseBytes = 64 * 1024 * 1024;
constexpr quint16 InfoPort = 22539;

// A task thread that runs until the test lets it go, as a thread abandoned
// in a long wait does; told to fail, it reports its failure first.
std::atomic<bool> g_release{false};
std::atomic<int> g_started{0};

ProbeThread* heldThread(const Task& task, bool fail, QObject* parent)
{
    auto* thread = new ProbeThread(
        [fail](ProbeThread& probe) {
            ++g_started;
            if (fail) {
                probe.setError(QStringLiteral("Held failure\nHeldThread::run"));
                probe.finish();
            }
            QElapsedTimer held;
            held.start();
            while (!g_release && held.elapsed() < 60000)
                QThread::msleep(1);
            if (!fail)
                probe.finish();
            return !fail;
        },
        parent);
    thread->setReportIdentifier(task.identifier());
    return thread;
}

// The one reply to what was just sent.
ClientConnection::Reply nextReply(ClientConnection& client)
{
    if (!client.waitForReplies(1, Wait))
        return {};
    return client.takeReplies().value(0);
}
} // namespace

void TestHostileClient::serverKeepsAnswering()
{
    ServerSession session;
    QVERIFY(session.start());
    ServerProcess& server = session.server();
    ClientConnection& client = session.client();
    client.sendTask(0, 1);
    QVERIFY(client.waitForReplies(1, Wait));
    client.takeReplies();
    const qint64 before = server.residentKiB();
    QVERIFY(before > 0);

    // Random bytes, several times the receive buffer's bound.
    QByteArray noise(NoiseBytes, '\0');
    QRandomGenerator random(42);
    random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    for (int i = 0; i < noise.size(); i += 1024 * 1024) {
        client.send(noise.mid(i, 1024 * 1024));
        while (client.socket().bytesToWrite() > 0)
            client.socket().waitForBytesWritten(Wait);
    }
    // A frame whose payload length says almost 4 GiB.
    client.send(QByteArray::fromHex("fffffff0") + QByteArray(100, 'p') + ServerSide::Property::Delimiter);
    // A frame whose digest length says almost 4 GiB.
    client.send(QByteArray::fromHex("00000001") + "p" + QByteArray::fromHex("ffffff00") + QByteArray(100, 'd')
                + ServerSide::Property::Delimiter);
    // The next frame ends the noise: it is lost in it, like any frame glued
    // to stray bytes.
    client.sendTask(0, 2);

    // A flood of Sensors tasks back to back. Each replaces the Sensors task
    // before it, whose report is then dropped, so far fewer replies come back.
    constexpr int Flood = 5000;
    QByteArray flood;
    for (int i = 0; i < Flood; ++i)
        flood += ClientConnection::messageFrame(10, ClientConnection::identifierBody(1000 + i));
    client.send(flood);

    // The server still answers a Cancel sent behind the flood.
    client.sendTask(0, 3);
    QElapsedTimer waited;
    waited.start();
    bool cancelAnswered = false;
    int replies = 0;
    while (!cancelAnswered && waited.elapsed() < Wait) {
        client.waitForReplies(1, Wait);
        for (const ClientConnection::Reply& reply : client.takeReplies()) {
            ++replies;
            if (reply.code == 0 && reply.body.left(4) == ClientConnection::identifierBody(3).left(4))
                cancelAnswered = true;
        }
    }
    QVERIFY2(cancelAnswered, qPrintable(QStringLiteral("%1 replies, none to the Cancel").arg(replies)));
    QCOMPARE(client.badFrames(), 0);
    QVERIFY(server.running());
    const qint64 after = server.residentKiB();
    // Printed for the record of each platform (the board's build under
    // emulation counts the emulator's own memory too).
    qInfo("Server VmRSS after the hostile client: %lld KiB, %lld KiB before", after, before);
    QVERIFY2(after - before < GrowthBoundKiB,
             qPrintable(QStringLiteral("VmRSS %1 KiB before, %2 KiB after").arg(before).arg(after)));
}

void TestHostileClient::megabyteOfFramesInOneWrite()
{
    ServerSession session;
    QVERIFY(session.start());
    ClientConnection& client = session.client();
    // Over a megabyte of small frames in one write, the last one cut in
    // two: one read can bring thousands of frames, each to be handled in
    // order, and a frame's start must wait for its end.
    QByteArray frames;
    quint32 count = 0;
    while (frames.size() < 1024 * 1024)
        frames += ClientConnection::messageFrame(0, ClientConnection::identifierBody(++count));
    const QByteArray last = ClientConnection::messageFrame(0, ClientConnection::identifierBody(++count));
    client.send(frames + last.left(last.size() / 2));
    QVERIFY2(client.waitForReplies(int(count) - 1, 4 * Wait), qPrintable(QString::number(count)));
    client.send(last.mid(last.size() / 2));
    QVERIFY(client.waitForReplies(int(count), Wait));
    const QList<ClientConnection::Reply> replies = client.takeReplies();
    QCOMPARE(replies.size(), int(count));
    for (quint32 i = 0; i < count; ++i) {
        QCOMPARE(replies.at(int(i)).code, 0);
        QCOMPARE((replies.at(int(i))).identifier(), i + 1);
    }
    QCOMPARE(client.badFrames(), 0);
}

void TestHostileClient::identificationClientThatPausesReading()
{
    ServerProcess server;
    QVERIFY(server.start());
    const QByteArray block
        = ClientConnection::identificationBlock(Hardware::ServerSide::Property::Name, QHostInfo::localHostName());
    // The client stops reading until nothing more has come for a long
    // stretch: its window is closed and the service's block waits unsent,
    // tick after tick, as behind a stalled link. Then it reads on.
    SmallWindowClient client(InfoPort);
    QVERIFY(client.connected());
    constexpr int ClosedFor = 25000;
    constexpr int PauseLimit = 120000;
    QElapsedTimer pause;
    pause.start();
    QElapsedTimer unchanged;
    unchanged.start();
    int queued = 0;
    while (!(queued > 0 && unchanged.elapsed() >= ClosedFor) && pause.elapsed() < PauseLimit) {
        QTest::qWait(ServerSide::Info::Interval);
        const int now = client.queuedBytes();
        if (now != queued) {
            queued = now;
            unchanged.restart();
        }
    }
    QVERIFY2(queued > 0 && unchanged.elapsed() >= ClosedFor,
             qPrintable(QStringLiteral("%1 bytes queued, unchanged for %2 ms").arg(queued).arg(unchanged.elapsed())));

    // Kept: what it reads on is whole blocks, several beyond those it held.
    constexpr int MoreBlocks = 4;
    const int wanted = (queued / block.size() + 1 + MoreBlocks) * block.size();
    QByteArray received;
    QByteArray more;
    do {
        more = client.read(Wait);
        received += more;
    } while (!more.isEmpty() && received.size() < wanted);
    QVERIFY2(received.size() >= wanted,
             qPrintable(QStringLiteral("%1 of %2 bytes after the pause").arg(received.size()).arg(wanted)));
    QVERIFY(received.left(wanted) == block.repeated(wanted / block.size()));
    // And the service is still busy with it.
    QTcpSocket second;
    second.connectToHost(QStringLiteral("127.0.0.1"), InfoPort);
    QVERIFY(!second.waitForConnected(Wait));
    QCOMPARE(second.error(), QAbstractSocket::ConnectionRefusedError);
    QVERIFY(!server.standardError().contains("Info::on_timeout"));
    QVERIFY(server.running());
}

void TestHostileClient::identificationClientThatNeverReads()
{
    ServerProcess server;
    QVERIFY(server.start());
    // A client that connects and then hangs: its kernel takes little, and
    // it never reads. The service must give it up and listen again instead
    // of keeping it, and the instrument, to itself.
    SmallWindowClient hung(InfoPort);
    QVERIFY(hung.connected());

    // Its window closes after a few blocks; the service gives up once
    // nothing has gone out for longer than a stalled link may take to come
    // back, a minute or so.
    constexpr int HungWait = 200000;
    QElapsedTimer waited;
    waited.start();
    bool served = false;
    while (!served && waited.elapsed() < HungWait) {
        QTcpSocket next;
        next.connectToHost(QStringLiteral("127.0.0.1"), InfoPort);
        if (next.waitForConnected(1000)) {
            next.waitForReadyRead(5 * ServerSide::Info::Interval);
            served = next.bytesAvailable() > 0;
        } else {
            QTest::qWait(ServerSide::Info::Interval);
        }
    }
    QVERIFY2(served, qPrintable(QStringLiteral("no other client served after %1 ms").arg(waited.elapsed())));
    QVERIFY(server.standardError().contains(
        "Info::on_timeout, m_tcpSocket->bytesToWrite() == "));
    QVERIFY(server.running());
    qInfo("hung identification client dropped after %lld ms", waited.elapsed());
}

void TestHostileClient::abandonedThreadsBounded_data()
{
    // How the client (or the instrument) gets the current task thread
    // abandoned; each way ends in the recovery but the replaced Sensors task.
    QTest::addColumn<QString>("way");
    QTest::newRow("cancel") << QStringLiteral("cancel");
    QTest::newRow("fault message") << QStringLiteral("fault");
    QTest::newRow("device error") << QStringLiteral("device");
    QTest::newRow("failed task") << QStringLiteral("failure");
    QTest::newRow("sensors replaced") << QStringLiteral("sensors");
}

void TestHostileClient::abandonedThreadsBounded()
{
    QFETCH(QString, way);
    g_release = false;
    g_started = 0;
    // The factory below makes no thread for this code: "Invalid task" when idle.
    constexpr int Probe = 13;
    SimulatedInstrument* instrument = nullptr;
    CanBusDeviceFactory::setFactory([&instrument](QString*) -> QCanBusDevice* {
        instrument = new SimulatedInstrument();
        return instrument;
    });
    const bool failing = way == QLatin1String("failure");
    Core::setTaskThreadFactory([failing](const Task& task, QObject* parent) -> UsualThread* {
        return task.code() == Probe ? nullptr : heldThread(task, failing, parent);
    });
    std::unique_ptr<Server> server(new Server(nullptr));
    auto cleanUp = qScopeGuard([&server] {
        g_release = true;
        server.reset();
        Core::setTaskThreadFactory({});
        CanBusDeviceFactory::setFactory({});
    });
    ClientConnection client;
    QVERIFY(client.connectTo());

    // Waits until the recovery is over; the probe's answer tells.
    const auto settled = [&client] {
        return Recovery::awaitEnd(
            [&client] {
                client.sendTask(Probe, 999);
                return nextReply(client).errorString();
            },
            Wait);
    };

    const bool sensors = way == QLatin1String("sensors");
    const qint8 code = sensors ? 10 : 3;
    quint32 identifier = 0;
    // A replaced Sensors thread is abandoned by its successor, which stays
    // current and counts as abandoned already: anything may abandon it.
    const int threads = Core::MaxPendingThreads;
    for (int i = 1; i <= threads; ++i) {
        client.sendTask(code, ++identifier);
        QTRY_COMPARE_WITH_TIMEOUT(g_started.load(), i, Wait);
        if (sensors)
            continue;
        QVERIFY(instrument != nullptr);
        if (way == QLatin1String("cancel")) {
            client.sendTask(0, ++identifier);
            QCOMPARE(nextReply(client).code, 0);
        } else if (way == QLatin1String("fault")) {
            instrument->sendTransmitterOff(1);
            QCOMPARE(nextReply(client).code, 4);
        } else if (way == QLatin1String("device")) {
            instrument->raiseError(QCanBusDevice::ReadError, QStringLiteral("bus gone"));
            QVERIFY(nextReply(client).errorString().startsWith(QStringLiteral("Data bus error\n")));
        } else {
            QVERIFY(nextReply(client).errorString().startsWith(QStringLiteral("Held failure\n")));
        }
        const QString answer = settled();
        if (i < threads)
            QVERIFY2(answer.startsWith(QStringLiteral("Invalid task")), qPrintable(answer));
    }

    // As many abandoned threads as allowed still run: no new one starts,
    // a Sensors task is answered from the readings at hand.
    const QString expected = QStringLiteral("Running another task\nCore::performTask, taskCode == 3, "
                                            "m_threadDeleter->pendingThreads() + (m_usualThread != nullptr) >= %1")
                                 .arg(Core::MaxPendingThreads);
    client.sendTask(3, ++identifier);
    ClientConnection::Reply reply = nextReply(client);
    QCOMPARE(reply.errorString(), expected);
    QCOMPARE(reply.identifier(), identifier);
    client.sendTask(10, ++identifier);
    reply = nextReply(client);
    QCOMPARE(reply.code, 10);
    QCOMPARE(reply.identifier(), identifier);
    QTest::qWait(50);
    QCOMPARE(g_started.load(), threads);

    // Once they have ended, tasks are taken again.
    g_release = true;
    QElapsedTimer timer;
    timer.start();
    QString answer;
    while (timer.elapsed() < Wait && !answer.startsWith(QStringLiteral("Invalid task"))) {
        QTest::qWait(10);
        answer = settled();
        client.takeReplies();
    }
    QVERIFY2(answer.startsWith(QStringLiteral("Invalid task")), qPrintable(answer));
    g_release = false;
    client.sendTask(3, ++identifier);
    QTRY_COMPARE_WITH_TIMEOUT(g_started.load(), threads + 1, Wait);
}

QTEST_GUILESS_MAIN(TestHostileClient)
#include "tst_e2e_hostile.moc"
