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

    // Hands every complete frame in `buffer` (the bytes before each
    // delimiter) to `handle`, in order, then removes them all at once: one
    // read may bring thousands of frames, and moving the rest of the buffer
    // after each would cost the main thread time quadratic in the read.
    // When what is left exceeds `bound`, only its tail that may begin a
    // delimiter is kept.
    static void takeFrames(QByteArray& buffer, int bound, const std::function<void(const QByteArray&)>& handle);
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
    void on_readyRead();
    void on_report(const Report* report);
    void closeConnection();

    Core* m_core;
    QTcpServer* m_tcpServer;
    QTcpSocket* m_tcpSocket;
    QByteArray m_buffer;
};
