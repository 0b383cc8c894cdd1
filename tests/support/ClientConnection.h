#pragma once

// A client of the server's task port for tests and benchmarks: frames tasks
// as the client application does and cuts the server's byte stream back into
// checked report frames. Waiting runs the calling thread's event loop, so it
// also serves a server that lives in the same process.

#include "Server.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QObject>
#include <QTcpSocket>

class Task;

class ClientConnection : public QObject
{
    Q_OBJECT

public:
    struct Reply
    {
        int code = -1;
        QByteArray body;

        // The task identifier every report opens with; 0 for a body too
        // short to hold one.
        quint32 identifier() const;
        // The text of an error report (code 4), else empty.
        QString errorString() const;
    };

    // Long enough for a task's report on a loaded machine.
    static constexpr int ReportWait = 10000;

    explicit ClientConnection(QObject* parent = nullptr);

    // Complete client frame of a payload and the given digest.
    static QByteArray frame(const QByteArray& payload, const QByteArray& digest);
    // Complete client frame of a message: code byte and body, correct digest.
    static QByteArray messageFrame(qint8 code, const QByteArray& body);
    // A task body that holds only the identifier.
    static QByteArray identifierBody(quint32 identifier);
    // The identification service's block, byte by byte as it must be.
    static QByteArray identificationBlock(const QString& model, const QString& hostName);

    bool connectTo(quint16 port = ServerSide::Property::Port, int timeoutMs = 5000);
    void send(const QByteArray& bytes);
    void sendTask(qint8 code, quint32 identifier);

    // Waits until at least `count` replies are held, or the time runs out.
    bool waitForReplies(int count, int timeoutMs);
    // Runs the event loop for that long, collecting whatever comes.
    void settle(int ms);
    QList<Reply> takeReplies();
    // Takes replies until `count` came, for as long as they keep coming: a
    // wait of `quietMs` without one ends it. Many thousands of replies take
    // a time that a loaded machine does not bound, their progress does.
    QList<Reply> takeReplies(int count, int quietMs);
    // Waits for a reply and 100 ms more: that reply when it came alone, else
    // an empty one (code -1).
    Reply onlyReply(int timeoutMs);
    // Sends a task of that code and body; its reply as onlyReply gives it.
    Reply exchange(qint8 code, const QByteArray& body, int timeoutMs = ReportWait);
    Reply exchange(const Task& task, int timeoutMs = ReportWait);
    // As exchange, but sent again while the recovery after an earlier task
    // refuses it.
    Reply exchangeAfterRecovery(qint8 code, const QByteArray& body, int timeoutMs = ReportWait);
    // As exchangeAfterRecovery, and sent again (three times in all at most)
    // after a module's reply time-out, which a loaded machine causes on its
    // own: for tasks whose report, not their error, is the point.
    Reply exchangeDespiteTimeouts(qint8 code, const QByteArray& body);
    // Frames whose digest did not match (none from a correct server).
    int badFrames() const { return m_badFrames; }

    QTcpSocket& socket() { return m_socket; }

signals:
    void replyArrived();

private:
    void on_readyRead();

    QTcpSocket m_socket;
    QByteArray m_buffer;
    int m_searched = 0;
    QList<Reply> m_replies;
    int m_badFrames = 0;
};
