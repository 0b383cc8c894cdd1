#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>

class Core;
class QTcpServer;
class QTcpSocket;
class Report;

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

public slots:
    void on_error(QAbstractSocket::SocketError socketError);

private:
    void on_newConnection();
    void on_readyRead();
    void on_report(const Report* report);
    void closeConnection();
    void handleFrame(const QByteArray& frame);

    Core* m_core;
    QTcpServer* m_tcpServer;
    QTcpSocket* m_tcpSocket;
    QByteArray m_buffer;
};
