/*
 * Acts as a client of the server over TCP. On the way out, a code and a body become a payload,
 * which is framed with its SHA-256 digest and a delimiter. On the way in, on_readyRead() gathers
 * bytes, has them cut into frames, and queues each one with a matching digest in m_replies. The
 * waiting methods run local event loops, so the socket is served on the same thread while they
 * wait; the exchange methods build on them and add retries.
 */
#include "ClientConnection.h"

#include "Customize.h"
#include "EriScenario.h"
#include "ErrorReport.h"
#include "Recovery.h"
#include "Server.h"
#include "ServerSide.h"
#include "Task.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <limits>

quint32 ClientConnection::Reply::identifier() const
{
    // The first four bytes are read high byte first: 00 00 01 02 gives 258. A shorter body gives
    // 0.
    return body.size() >= 4 ? qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(body.constData())) : 0;
}

QString ClientConnection::Reply::errorString() const
{
    // Only code 4 is decoded as an error report; any other reply yields an empty text.
    if (code != 4)
        return QString();
    ErrorReport report;
    report.fromByteArray(body);
    return report.errorString();
}

ClientConnection::ClientConnection(QObject* parent)
    : QObject(parent)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &ClientConnection::on_readyRead);
}

QByteArray ClientConnection::frame(const QByteArray& payload, const QByteArray& digest)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    Customize::customizeDataStream(&stream);
    // The stream writes a four-byte length before each byte array, so a 32-byte digest takes 36
    // bytes. The digest is not compared with the payload, so a frame with a wrong one can be built
    // too.
    stream << payload << digest << ServerSide::Property::Delimiter;
    return bytes;
}

QByteArray ClientConnection::messageFrame(qint8 code, const QByteArray& body)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    Customize::customizeDataStream(&stream);
    // The code takes one byte and the body its length and its bytes: a four-byte body makes a
    // payload of 1 + 4 + 4 = 9 bytes.
    stream << code << body;
    return frame(payload, QCryptographicHash::hash(payload, QCryptographicHash::Sha256));
}

QByteArray ClientConnection::identifierBody(quint32 identifier)
{
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    Customize::customizeDataStream(&stream);
    stream << identifier;
    return body;
}

QByteArray ClientConnection::identificationBlock(const QString& model, const QString& hostName)
{
    // Writes the length in bytes, not characters, and then each character with its high byte
    // first: "AB" becomes 00 00 00 04 00 41 00 42.
    auto utf16 = [](const QString& text) {
        QByteArray bytes(4, '\0');
        qToBigEndian<quint32>(static_cast<quint32>(text.size() * 2), bytes.data());
        for (const QChar c : text) {
            bytes.append(static_cast<char>(c.unicode() >> 8));
            bytes.append(static_cast<char>(c.unicode() & 0xFF));
        }
        return bytes;
    };
    return utf16(model) + QByteArray::fromHex("00090004") + utf16(hostName) + QByteArray::fromHex("0000001b")
           + QByteArrayLiteral("ServerSide::Info::Delimiter");
}

bool ClientConnection::connectTo(quint16 port, int timeoutMs)
{
    m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    connect(&m_socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
    // A refused connection falls back to this state, which ends the wait without using up the
    // time-out.
    connect(&m_socket, &QTcpSocket::stateChanged, &loop, [&](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            loop.quit();
    });
    // If the connection is already up, connected() will not come again and the loop would run
    // until the timer.
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        loop.exec();
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

void ClientConnection::send(const QByteArray& bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

void ClientConnection::sendTask(qint8 code, quint32 identifier)
{
    send(messageFrame(code, identifierBody(identifier)));
}

bool ClientConnection::waitForReplies(int count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Replies not yet taken count as well, so the call may return at once. One signal can stand
    // for several replies or for too few, hence the new test after each wake-up.
    while (m_replies.size() < count) {
        // Each round waits only for the rest of the time: 300 ms into a limit of 1000 ms, 700 ms
        // are left.
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            return false;
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(left), &loop, &QEventLoop::quit);
        connect(this, &ClientConnection::replyArrived, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void ClientConnection::settle(int ms)
{
    // Replies keep arriving during this wait, because the event loop runs; a plain sleep would
    // hold them back.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QList<ClientConnection::Reply> ClientConnection::takeReplies(int count, int quietMs)
{
    QList<Reply> replies;
    QElapsedTimer quiet;
    quiet.start();
    // The clock restarts with each arrival, so quietMs limits the gap between replies and not the
    // whole wait. More than count replies can come back, since everything that has arrived is
    // taken.
    while (replies.size() < count && quiet.elapsed() < quietMs) {
        waitForReplies(1, 100);
        const QList<Reply> arrived = takeReplies();
        if (!arrived.isEmpty())
            quiet.restart();
        replies += arrived;
    }
    return replies;
}

ClientConnection::Reply ClientConnection::onlyReply(int timeoutMs)
{
    if (!waitForReplies(1, timeoutMs))
        return {};
    // A further 100 ms lets a surplus reply show itself. Two replies then give the same empty
    // Reply as none at all.
    settle(100);
    const QList<Reply> replies = takeReplies();
    return replies.size() == 1 ? replies.at(0) : Reply();
}

ClientConnection::Reply ClientConnection::exchange(qint8 code, const QByteArray& body, int timeoutMs)
{
    // Replies left over from before would be counted as answers to this message, so the queue
    // should be empty here.
    send(messageFrame(code, body));
    return onlyReply(timeoutMs);
}

ClientConnection::Reply ClientConnection::exchange(const Task& task, int timeoutMs)
{
    return exchange(qint8(task.code()), task.toByteArray(), timeoutMs);
}

ClientConnection::Reply ClientConnection::exchangeAfterRecovery(qint8 code, const QByteArray& body, int timeoutMs)
{
    Reply reply;
    Recovery::awaitEnd(
        [&] {
            // The reply is kept outside the lambda, because awaitEnd() is handed only its error
            // text.
            reply = exchange(code, body, timeoutMs);
            return reply.errorString();
        },
        4 * timeoutMs, 100);
    return reply;
}

ClientConnection::Reply ClientConnection::exchangeDespiteTimeouts(qint8 code, const QByteArray& body)
{
    // At most three rounds are made: the first two time-outs are logged and followed by another
    // try, the third is returned to the caller.
    for (int timeouts = 1;; ++timeouts) {
        const Reply reply = exchangeAfterRecovery(code, body);
        if (!EriScenario::replyTimeout(reply.errorString()) || timeouts == 3)
            return reply;
        qWarning("%s", qPrintable(QStringLiteral("Sent again after a reply time-out: ") + reply.errorString()));
        QTest::qWait(100);
    }
}

QList<ClientConnection::Reply> ClientConnection::takeReplies()
{
    QList<Reply> replies;
    // The swap empties the queue, so each reply is handed out once.
    replies.swap(m_replies);
    return replies;
}

void ClientConnection::on_readyRead()
{
    // TCP keeps no frame boundaries: a read may end inside a frame, so the bytes gather in a
    // buffer that outlives the call.
    m_buffer.append(m_socket.readAll());
    bool arrived = false;
    // The server's own cutting: one read may bring many thousands of reports.
    const auto take = [this, &arrived](const QByteArray& frame) {
        QByteArray payload;
        QByteArray digest;
        {
            QDataStream stream(frame);
            Customize::customizeDataStream(&stream);
            stream >> payload >> digest;
        }
        // A frame whose digest does not fit its payload is only counted; it yields no reply and
        // wakes nobody.
        if (digest != QCryptographicHash::hash(payload, QCryptographicHash::Sha256)) {
            ++m_badFrames;
            return true;
        }
        Reply reply;
        qint8 code = -1;
        QDataStream stream(payload);
        Customize::customizeDataStream(&stream);
        stream >> code >> reply.body;
        reply.code = code;
        m_replies.append(reply);
        arrived = true;
        return true;
    };
    Server::takeFrames(m_buffer, m_searched, std::numeric_limits<int>::max(), take);
    // Sent once per read, after all its replies are queued, however many there are.
    if (arrived)
        emit replyArrived();
}
