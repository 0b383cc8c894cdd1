#include "CanBusDeviceFactory.h"
#include "ClientConnection.h"
#include "Core.h"
#include "Report.h"
#include "Server.h"
#include "ServerSide.h"

#include <QtTest>

// The client service over real TCP sockets, in-process, with no CAN device:
// Cancel is answered with a CancelReport, every other task is refused.
class TestClientService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void twoFramesInOneRead();
    void frameByteByByte();
    void badDigestThenGoodFrame();
    void codesThatAreNoTasks_data();
    void codesThatAreNoTasks();
    void payloadHoldingTheDelimiter();
    void secondClientReplacesFirst();
    void unfinishedFrameOfAGoneClient_data();
    void unfinishedFrameOfAGoneClient();
    void bufferBound();
    void noFrameTakenOverTheUnsentBound();

private:
    // Exactly one reply comes, the one to `identifier`.
    static bool onlyReplyIs(ClientConnection& client, quint32 identifier);
    // The server's end of the client's connection, once accepted.
    QTcpSocket* servedSocket(ClientConnection& client) const;

    Server* m_server = nullptr;
};

namespace {
// %1 takes the code of the refused task.
const char* const Refusal = "Can not access data bus\nCore::performTask, taskCode == %1, nullptr == m_canBusDevice "
                            "|| m_canBusDevice->state() != QCanBusDevice::ConnectedState";
const char* const DigestWarning
    = "Server::on_readyRead, hash != QCryptographicHash::hash(payload, QCryptographicHash::Sha256)";
// Milliseconds. Wait is the limit for something that has to come, and Quiet is how long the line
// is watched for something that must not.
constexpr int Wait = 5000;
constexpr int Quiet = 200;
} // namespace

bool TestClientService::onlyReplyIs(ClientConnection& client, quint32 identifier)
{
    if (!client.waitForReplies(1, Wait))
        return false;
    client.settle(Quiet);
    const QList<ClientConnection::Reply> replies = client.takeReplies();
    return replies.size() == 1 && replies.at(0).identifier() == identifier;
}

QTcpSocket* TestClientService::servedSocket(ClientConnection& client) const
{
    for (QTcpSocket* socket : m_server->findChildren<QTcpSocket*>())
        if (socket->peerPort() == client.socket().localPort())
            return socket;
    return nullptr;
}

void TestClientService::initTestCase()
{
    // A factory that returns no device leaves Core without a bus, which is what makes it refuse
    // every task except Cancel.
    CanBusDeviceFactory::setFactory([](QString*) { return nullptr; });
    m_server = new Server(nullptr);
    // The dispatcher comes with the first client and finds no device.
    QTest::ignoreMessage(QtWarningMsg, "Core::Core, !(m_canBusDevice != nullptr)");
    ClientConnection client;
    QVERIFY(client.connectTo(ServerSide::Property::Port));
    // Waiting for this reply proves that the dispatcher has been built, so its warning falls here
    // and not into one of the tests.
    client.sendTask(0, 7);
    QVERIFY(client.waitForReplies(1, Wait));
}

void TestClientService::cleanupTestCase()
{
    delete m_server;
    CanBusDeviceFactory::setFactory({});
}

void TestClientService::twoFramesInOneRead()
{
    ClientConnection client;
    QVERIFY(client.connectTo(ServerSide::Property::Port));
    client.send(ClientConnection::messageFrame(0, ClientConnection::identifierBody(11))
                + ClientConnection::messageFrame(10, ClientConnection::identifierBody(12)));
    QVERIFY(client.waitForReplies(2, Wait));
    const QList<ClientConnection::Reply> replies = client.takeReplies();
    QCOMPARE(replies.size(), 2);
    QCOMPARE(replies.at(0).code, 0);
    QCOMPARE(replies.at(0).identifier(), 11u);
    QCOMPARE(replies.at(1).code, 4);
    QCOMPARE(replies.at(1).identifier(), 12u);
    QCOMPARE(replies.at(1).errorString(), QString::fromLatin1(Refusal).arg(10));
}

void TestClientService::frameByteByByte()
{
    ClientConnection client;
    QVERIFY(client.connectTo(ServerSide::Property::Port));
    const QByteArray frame = ClientConnection::messageFrame(3, ClientConnection::identifierBody(21));
    for (int i = 0; i < frame.size(); ++i) {
        client.send(frame.mid(i, 1));
        client.settle(2);
        if (i + 1 < frame.size())
            QCOMPARE(client.takeReplies().size(), 0);
    }
    QVERIFY(client.waitForReplies(1, Wait));
    const ClientConnection::Reply reply = client.takeReplies().at(0);
    QCOMPARE(reply.identifier(), 21u);
    QCOMPARE(reply.errorString(), QString::fromLatin1(Refusal).arg(3));
}

void TestClientService::badDigestThenGoodFrame()
{
    ClientConnection client;
    QVERIFY(client.connectTo(ServerSide::Property::Port));
    QByteArray bad = ClientConnection::messageFrame(0, ClientConnection::identifierBody(31));
    // One flipped bit breaks the digest but keeps the frame's length, so the good frame behind it
    // still starts where it should.
    bad[10] = bad.at(10) ^ 0x01; // a byte of the payload
    // This is a check too: Qt Test fails the test if the announced warning does not come.
    QTest::ignoreMessage(QtWarningMsg, DigestWarning);
    client.send(bad + ClientConnection::messageFrame(0, ClientConnection::identifierBody(32)));
    QVERIFY(onlyReplyIs(client, 32));
}

void TestClientService::codesThatAreNoTasks_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("error report code") << 4;
    QTest::newRow("first code above the table") << 15;
    // Sent as a signed byte, -1 is 0xff on the wire.
    QTest::newRow("byte 0xff") << -1;
}

void TestClientService::codesThatAreNoTasks()
{
    QFETCH(int, code);
    ClientConnection client;
    QVERIFY(client.connectTo(ServerSide::Property::Port));
    // The server reports the code unsigned, so the mask turns -1 into 255 while 4 and 15 stay as
    // they are.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("Server::on_readyRead, taskCode == %1").arg(code & 0xFF)));
    client.sendTask(static_cast<qint8>(code), 41);
    client.sendTask(0, 42);
    // Task 41 gets no reply at all, not even a refusal; only the Cancel behind it is answered.
    QVERIFY(onlyReplyIs(client, 42));
}

void TestClientService::payloadHoldingTheDelimiter()
{
    ClientConnection client;
    QVERIFY(client.connectTo(ServerSide::Property::Port));
    // A Cancel body with the delimiter after the identifier: the frame is
    // cut there and neither piece passes the digest test.
    const QByteArray body = ClientConnection::identifierBody(51) + ServerSide::Property::Delimiter;
    // Each call covers one message, so the two pieces need two calls.
    QTest::ignoreMessage(QtWarningMsg, DigestWarning);
    QTest::ignoreMessage(QtWarningMsg, DigestWarning);
    client.send(ClientConnection::messageFrame(0, body));
    client.sendTask(0, 52);
    QVERIFY(onlyReplyIs(client, 52));
}

void TestClientService::secondClientReplacesFirst()
{
    ClientConnection first;
    QVERIFY(first.connectTo(ServerSide::Property::Port));
    first.sendTask(0, 61);
    QVERIFY(first.waitForReplies(1, Wait));

    ClientConnection second;
    QVERIFY(second.connectTo(ServerSide::Property::Port));
    QTRY_COMPARE_WITH_TIMEOUT(first.socket().state(), QAbstractSocket::UnconnectedState, Wait);
    second.sendTask(0, 62);
    QVERIFY(second.waitForReplies(1, Wait));
    QCOMPARE(second.takeReplies().at(0).identifier(), 62u);
}

void TestClientService::unfinishedFrameOfAGoneClient_data()
{
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("unfinished"); // bytes of its last frame the gone client sent
    // More than a whole Cancel frame: where the delimiter search stood in
    // those bytes lies past the ends of the next client's first frames.
    for (const int unfinished : {42, 300}) {
        QTest::addRow("%d bytes, the client closes its end", unfinished) << true << unfinished;
        QTest::addRow("%d bytes, the next client replaces it", unfinished) << false << unfinished;
    }
}

void TestClientService::unfinishedFrameOfAGoneClient()
{
    QFETCH(bool, closes);
    QFETCH(int, unfinished);
    const QByteArray frame
        = ClientConnection::messageFrame(0, ClientConnection::identifierBody(71) + QByteArray(unfinished, 'p'));
    ClientConnection gone;
    QVERIFY(gone.connectTo(ServerSide::Property::Port));
    gone.send(frame.left(unfinished));
    gone.settle(Quiet);
    if (closes) {
        gone.socket().disconnectFromHost();
        gone.settle(Quiet);
    }
    ClientConnection next;
    QVERIFY(next.connectTo(ServerSide::Property::Port));
    if (!closes)
        QTRY_COMPARE_WITH_TIMEOUT(gone.socket().state(), QAbstractSocket::UnconnectedState, Wait);
    // One frame per read: each is answered on its own, none later, none lost.
    for (const quint32 identifier : {72u, 73u, 74u}) {
        next.sendTask(0, identifier);
        QVERIFY2(onlyReplyIs(next, identifier), qPrintable(QStringLiteral("Cancel %1").arg(identifier)));
    }
}

void TestClientService::bufferBound()
{
    ClientConnection client;
    QVERIFY(client.connectTo(ServerSide::Property::Port));
    // Bytes that never form a delimiter, a little over the bound. The frame
    // right after them is spoilt by the kept tail, as after any stray bytes;
    // the one after it is answered, so the service has come back.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "^Server::on_readyRead, m_buffer.size\\(\\) == \\d+, "
                                           "m_buffer.size\\(\\) > 1048576$")));
    client.send(QByteArray(Server::MaxBuffer + 4096, 'x'));
    // Lets the server read the flood before the next frame is sent.
    client.settle(Quiet);
    QTest::ignoreMessage(QtWarningMsg, DigestWarning);
    // Lost to the stray bytes in front of it, but its delimiter ends them, so 82 starts on a frame
    // boundary.
    client.sendTask(0, 81);
    client.sendTask(0, 82);
    QVERIFY(onlyReplyIs(client, 82));
}

void TestClientService::noFrameTakenOverTheUnsentBound()
{
    ClientConnection client;
    QVERIFY(client.connectTo(ServerSide::Property::Port));
    QTcpSocket* served = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((served = servedSocket(client)) != nullptr, Wait);

    // What the served socket held unsent when each task was taken: the
    // report is written as the task is performed, so that is what it holds
    // now less the report's frame.
    qint64 mostUnsent = 0;
    QObject watch;
    connect(m_server->findChild<Core*>(), &Core::s_report, &watch, [&](const Report* report) {
        const QByteArray frame = ClientConnection::messageFrame(qint8(report->code()), report->toByteArray());
        mostUnsent = qMax(mostUnsent, served->bytesToWrite() - frame.size());
    });

    // The client reads nothing: its socket keeps 1 KiB and tells nobody,
    // the kernel's buffers fill, then the served socket's own. Every task
    // is refused with an error report several times its frame's size (no
    // device), so one read of thousands of frames brings reports far over
    // the bound.
    client.socket().setReadBufferSize(1024);
    client.socket().blockSignals(true);
    constexpr int Batch = 2000;
    int tasks = 0;
    QElapsedTimer timer;
    timer.start();
    while (served->bytesToWrite() <= Server::MaxUnsent && timer.elapsed() < 60000) {
        QByteArray frames;
        for (int i = 0; i < Batch; ++i)
            frames += ClientConnection::messageFrame(10, ClientConnection::identifierBody(quint32(++tasks)));
        client.send(frames);
        client.settle(10);
    }
    QVERIFY2(served->bytesToWrite() > Server::MaxUnsent, "the served socket never held the bound unsent");
    // Room for a read that would take frames beyond it.
    client.settle(Quiet);
    QVERIFY2(mostUnsent <= Server::MaxUnsent,
             qPrintable(QStringLiteral("a task was taken with %1 bytes unsent").arg(mostUnsent)));

    // Once the client reads, the frames held back are taken, as many as
    // sent, and still none over the bound.
    client.socket().blockSignals(false);
    client.socket().setReadBufferSize(0);
    const QList<ClientConnection::Reply> replies = client.takeReplies(tasks, Wait);
    QCOMPARE(replies.size(), tasks);
    QCOMPARE(replies.last().identifier(), quint32(tasks));
    QVERIFY2(mostUnsent <= Server::MaxUnsent,
             qPrintable(QStringLiteral("a task was taken with %1 bytes unsent").arg(mostUnsent)));
}

QTEST_GUILESS_MAIN(TestClientService)
#include "tst_e2e_client_service.moc"
