#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace ServerSide {
namespace Info {
constexpr quint16 Port = 22539;
constexpr int Interval = 500;
} // namespace Info
} // namespace ServerSide

// The identification service on TCP 22539: to one client at a time it
// writes, every 500 ms, the model name, two fixed numbers and the host name.
class Info : public QObject
{
    Q_OBJECT

public:
    Info(const QString& name, QObject* parent);
    ~Info() override;

public slots:
    void on_error(QAbstractSocket::SocketError socketError);

private:
    void on_newConnection();
    void on_timeout();
    void on_readyRead();
    // Drops the client (at once, pending bytes and all, when `abort`) and
    // listens again.
    void closeConnection(bool abort);

    QByteArray m_block;
    QTcpServer* m_tcpServer;
    QTcpSocket* m_tcpSocket;
    QTimer* m_timer;
    // Bytes unsent after the last tick, in Qt's buffer and the kernel's:
    // fewer at the next tick mean that the client took some.
    qint64 m_unsent;
    // Since the client last took bytes (or connected).
    QElapsedTimer m_progress;
};
