#include "Info.h"

#include "Customize.h"
#include "SendQueue.h"
#include "ServerSide.h"

#include <QDataStream>
#include <QDebug>
#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {
constexpr int MaxPendingConnections = 1;
// Plenty for a client that reads (a block every half second); the kernel's
// default would hold hours of blocks for one that does not.
constexpr int SendBufferSize = 4096;
// How long a client may take none of its block before it is given up.
// TCP's retransmissions back off by doubling from at least 200 ms: after a
// stall of the link of 30 s the next one may come up to some 60 s after the
// first lost segment (55 s on the loopback), and a client that is back by
// then is kept. One that never reads still frees the service a little over
// a minute after its window closed.
constexpr qint64 StallLimit = 70000;
} // namespace

Info::Info(const QString& name, QObject* parent)
    : QObject(parent)
    , m_tcpServer(nullptr)
    , m_tcpSocket(nullptr)
    , m_timer(nullptr)
    , m_unsent(0)
{
    {
        QDataStream stream(&m_block, QIODevice::WriteOnly);
        Customize::customizeDataStream(&stream);
        stream << name << static_cast<qint16>(9) << static_cast<qint16>(4) << QHostInfo::localHostName()
               << ServerSide::Info::Delimiter;
    }

    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::CoarseTimer);
    m_timer->setInterval(ServerSide::Info::Interval);
    connect(m_timer, &QTimer::timeout, this, &Info::on_timeout);

    m_tcpServer = new QTcpServer(this);
    m_tcpServer->setMaxPendingConnections(MaxPendingConnections);
    connect(m_tcpServer, &QTcpServer::newConnection, this, &Info::on_newConnection);
    m_tcpServer->listen(QHostAddress::Any, ServerSide::Info::Port);
}

Info::~Info() = default;

void Info::on_newConnection()
{
    QTcpSocket* socket = m_tcpServer->nextPendingConnection();
    if (socket == nullptr)
        return;
    m_tcpSocket = socket;
    m_tcpServer->close();
    m_tcpSocket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, SendBufferSize);
    // Each block goes out when written, not held behind the last one's
    // acknowledgement: a block left unsent then means a closed window.
    m_tcpSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_tcpSocket, SIGNAL(error(QAbstractSocket::SocketError)), this,
            SLOT(on_error(QAbstractSocket::SocketError)));
    // The client has nothing to say; what it sends anyway is dropped so
    // that it cannot pile up.
    connect(m_tcpSocket, &QTcpSocket::readyRead, this, &Info::on_readyRead);
    m_unsent = 0;
    m_progress.start();
    m_timer->start();
}

void Info::on_timeout()
{
    if (m_tcpSocket == nullptr)
        return;
    // A client that reads has taken each block long before the next is due.
    // A block still unsent means a closed window or a stalled link; no new
    // block joins it, so a client costs at most one block. Bytes that went
    // out since the last tick, however few, show that the client is there.
    // Where the kernel tells only the bytes not yet acknowledged, a block
    // counts until the client's acknowledgement, which a client that reads
    // sends long before the next tick. Where it tells neither, only Qt's
    // buffer counts, and the kernel's send buffer fills before it.
    const qint64 unsent = SendQueue::read(m_tcpSocket->socketDescriptor()).bytes;
    const qint64 pending = m_tcpSocket->bytesToWrite() + unsent;
    if (pending < m_unsent)
        m_progress.restart();
    m_unsent = pending;
    if (pending == 0) {
        m_tcpSocket->write(m_block);
        m_unsent = m_block.size();
        return;
    }
    if (m_progress.elapsed() >= StallLimit) {
        qWarning().noquote() << QStringLiteral("Info::on_timeout, m_tcpSocket->bytesToWrite() == %1, unsent == %2, "
                                               "m_progress.elapsed() == %3, m_progress.elapsed() >= StallLimit")
                                    .arg(m_tcpSocket->bytesToWrite())
                                    .arg(unsent)
                                    .arg(m_progress.elapsed());
        closeConnection(true);
    }
}

void Info::on_readyRead()
{
    if (m_tcpSocket != nullptr)
        m_tcpSocket->readAll();
}

void Info::on_error(QAbstractSocket::SocketError)
{
    closeConnection(false);
}

void Info::closeConnection(bool abort)
{
    m_timer->stop();
    if (m_tcpSocket != nullptr) {
        QObject::disconnect(m_tcpSocket, nullptr, nullptr, nullptr);
        if (abort)
            m_tcpSocket->abort();
        else
            m_tcpSocket->disconnectFromHost();
        m_tcpSocket->deleteLater();
        m_tcpSocket = nullptr;
    }
    m_tcpServer->listen(QHostAddress::Any, ServerSide::Info::Port);
}
