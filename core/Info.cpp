#include "Info.h"

#include "Customize.h"
#include "ServerSide.h"

#include <QDataStream>
#include <QDebug>
#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

namespace {
constexpr int MaxPendingConnections = 1;
// Plenty for a client that reads (a block every half second); the kernel's
// default would hold hours of blocks for one that does not.
constexpr int SendBufferSize = 4096;

// Bytes of the socket that the kernel holds and has not sent yet, 0 where
// it cannot tell.
qint64 unsentInKernel(const QTcpSocket* socket)
{
#ifdef Q_OS_LINUX
    int unsent = 0;
    if (::ioctl(int(socket->socketDescriptor()), SIOCOUTQNSD, &unsent) == 0)
        return unsent;
#else
    Q_UNUSED(socket);
#endif
    return 0;
}
} // namespace

Info::Info(const QString& name, QObject* parent)
    : QObject(parent)
    , m_tcpServer(nullptr)
    , m_tcpSocket(nullptr)
    , m_timer(nullptr)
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
    m_timer->start();
}

void Info::on_timeout()
{
    if (m_tcpSocket == nullptr)
        return;
    // A client that reads has taken each block long before the next is due;
    // for one that has stopped reading the blocks would pile up here without
    // end. More than a block still unsent, here or in the kernel, means the
    // client's window has stayed closed.
    const qint64 unsent = unsentInKernel(m_tcpSocket);
    if (m_tcpSocket->bytesToWrite() + unsent > m_block.size()) {
        qWarning().noquote() << QStringLiteral("Info::on_timeout, m_tcpSocket->bytesToWrite() == %1, unsent == %2, "
                                               "m_tcpSocket->bytesToWrite() + unsent > m_block.size()")
                                    .arg(m_tcpSocket->bytesToWrite())
                                    .arg(unsent);
        closeConnection(true);
        return;
    }
    m_tcpSocket->write(m_block);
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
