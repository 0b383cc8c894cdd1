#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>

#include <functional>

class Core;
class QTcpServer;
class QTcpSocket;
class Report;
class Task;

namespace ServerSide {
namespace Property {
constexpr quint16 Port = 19818;
} // namespace Property
} // namespace ServerSide

// The client service: one client at a time on TCP 19818. Cuts the byte
// stream into frames, checks each digest, builds the task of the frame's
// code for the dispatcher, and frames every report back to the client.
class Server : public QObject
{
    Q_OBJECT

public:
    explicit Server(QObject* parent);
    ~Server() override;

    // No real frame comes near this; a client that never sends the
    // delimiter cannot grow the buffer beyond it.
    static constexpr int MaxBuffer = 1024 * 1024;

    // Unsent report bytes beyond which no further frame of the client is
    // taken: far above an ordinary report, and a largest report still goes
    // out whole. A client that never reads then stalls in its own writes.
    static constexpr qint64 MaxUnsent = 4 * 1024 * 1024;

    // Hands the complete frames in `buffer` (the bytes before each
    // delimiter) to `handle`, in order, until it declines one, then removes
    // those taken all at once: one read may bring thousands of frames, and
    // moving the rest of the buffer after each would cost the main thread
    // time quadratic in the read. `searched` is where the next search for a
    // delimiter begins (no delimiter begins before it); it is kept across
    // calls, so bytes that drip in are searched once. When all frames were
    // taken and what is left exceeds `bound`, only its tail that may begin
    // a delimiter is kept. False when `handle` declined a frame: it and the
    // bytes after it stay in the buffer.
    static bool takeFrames(QByteArray& buffer, int& searched, int bound,
                           const std::function<bool(const QByteArray&)>& handle);
    // Checks a frame's digest and builds the task of its code from the body
    // for `perform`; a bad digest or a code that names no task is only
    // logged.
    static void readFrame(const QByteArray& frame, const std::function<void(const Task&)>& perform);
    // Builds the task of `code` from its body for `perform` (the task lives
    // until `perform` returns); false for a code that names no task.
    static bool buildTask(quint8 code, const QByteArray& body, const std::function<void(const Task&)>& perform);

public slots:
    void on_error(QAbstractSocket::SocketError socketError);

private:
    void on_newConnection();
    // Cuts and performs the client's frames while its unsent reports stay
    // under MaxUnsent; what is left waits for on_bytesWritten.
    void on_readyRead();
    void on_bytesWritten();
    void on_report(const Report* report);
    void closeConnection();

    Core* m_core;
    QTcpServer* m_tcpServer;
    QTcpSocket* m_tcpSocket;
    QByteArray m_buffer;
    int m_searched;
    // Frames were left in m_buffer because the client did not read.
    bool m_held;
};
