/*
 * Receives framed, digest-protected requests from a TCP client and sends reports back in the same
 * form. Bytes pass from on_readyRead(), which cuts frames at the delimiter, to handleFrame(),
 * which checks the digest and unpacks code and body, and on to performTask(), which builds the
 * task for the core. Reports return through on_report(). The socket and the buffer belong to the
 * current client and go together in closeConnection(), while the core stays for the next one.
 */
#include "Server.h"

#include "CancelTask.h"
#include "CommandTask.h"
#include "Core.h"
#include "Customize.h"
#include "EngineTask.h"
#include "EriTask.h"
#include "FindTask.h"
#include "HiddenTask.h"
#include "HubsTask.h"
#include "InitializeTask.h"
#include "LabTask.h"
#include "Report.h"
#include "ResistanceTask.h"
#include "SensorsTask.h"
#include "ServerSide.h"
#include "SettingsTask.h"
#include "SpTask.h"
#include "StandTask.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDebug>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

constexpr int MaxPendingConnections = 2;

// The task lives on this stack frame, so the pointer given to the core is valid only until
// performTask() returns.
template <typename T>
void perform(Core* core, const QByteArray& body)
{
    T task;
    task.fromByteArray(body);
    core->performTask(&task);
}

// Builds the task of `code` from its body and hands it over; false for a
// code that names no task.
bool performTask(Core* core, quint8 code, const QByteArray& body)
{
    // These numbers are part of the protocol with the client. There is no task 4, so it ends in
    // the default like a code above 14.
    switch (code) {
    case 0: perform<CancelTask>(core, body); return true;
    case 1: perform<CommandTask>(core, body); return true;
    case 2: perform<EngineTask>(core, body); return true;
    case 3: perform<EriTask>(core, body); return true;
    case 5: perform<FindTask>(core, body); return true;
    case 6: perform<HubsTask>(core, body); return true;
    case 7: perform<InitializeTask>(core, body); return true;
    case 8: perform<LabTask>(core, body); return true;
    case 9: perform<ResistanceTask>(core, body); return true;
    case 10: perform<SensorsTask>(core, body); return true;
    case 11: perform<SettingsTask>(core, body); return true;
    case 12: perform<SpTask>(core, body); return true;
    case 13: perform<HiddenTask>(core, body); return true;
    case 14: perform<StandTask>(core, body); return true;
    default: return false;
    }
}

} // namespace

Server::Server(QObject* parent)
    : QObject(parent)
    , m_core(nullptr)
    , m_tcpServer(new QTcpServer(this))
    , m_tcpSocket(nullptr)
{
    m_tcpServer->setMaxPendingConnections(MaxPendingConnections);
    connect(m_tcpServer, &QTcpServer::newConnection, this, &Server::on_newConnection);
    m_tcpServer->listen(QHostAddress::Any, ServerSide::Property::Port);
}

Server::~Server() = default;

void Server::on_newConnection()
{
    // The newcomer wins: the present client is dropped before the next one is taken.
    closeConnection();
    QTcpSocket* socket = m_tcpServer->nextPendingConnection();
    if (socket == nullptr)
        return;
    m_tcpSocket = socket;
    // Qt would otherwise take in whatever the peer sends, however much.
    m_tcpSocket->setReadBufferSize(MaxBuffer);
    // Made once, at the first connection. Connecting s_report again for later clients would
    // deliver each report several times.
    if (m_core == nullptr) {
        m_core = new Core(this);
        connect(m_core, &Core::s_report, this, &Server::on_report);
    }
    connect(m_tcpSocket, &QTcpSocket::readyRead, this, &Server::on_readyRead);
    connect(m_tcpSocket, SIGNAL(error(QAbstractSocket::SocketError)), this,
            SLOT(on_error(QAbstractSocket::SocketError)));
}

void Server::on_error(QAbstractSocket::SocketError)
{
    closeConnection();
}

void Server::closeConnection()
{
    if (m_tcpSocket == nullptr)
        return;
    // The signals go first, so that disconnectFromHost() cannot lead back here through on_error().
    // The call may come from a signal of this socket, hence deleteLater() below.
    QObject::disconnect(m_tcpSocket, nullptr, nullptr, nullptr);
    m_tcpSocket->disconnectFromHost();
    m_tcpSocket->deleteLater();
    m_tcpSocket = nullptr;
    // An unfinished frame of the client that went would otherwise spoil
    // the next client's first frame.
    m_buffer.clear();
}

void Server::on_readyRead()
{
    if (m_tcpSocket == nullptr)
        return;
    m_buffer.append(m_tcpSocket->readAll());

    const QByteArray& delimiter = ServerSide::Property::Delimiter;
    int index;
    // One read can bring several frames or just a piece of one. Complete frames are handled in
    // order, and an unfinished rest waits in the buffer for the next read.
    while ((index = m_buffer.indexOf(delimiter)) >= 0) {
        const QByteArray frame = m_buffer.left(index);
        m_buffer.remove(0, index + delimiter.size());
        handleFrame(frame);
    }

    if (m_buffer.size() > MaxBuffer) {
        // The tail may hold the start of a delimiter.
        qWarning().noquote() << QStringLiteral("Server::on_readyRead, m_buffer.size() == %1, m_buffer.size() > %2")
                                    .arg(m_buffer.size())
                                    .arg(MaxBuffer);
        // The loop above has found every complete delimiter, so at most all but its last byte can
        // be waiting here; of an eight-byte delimiter, seven bytes would be kept.
        m_buffer = m_buffer.right(delimiter.size() - 1);
    }
}

void Server::handleFrame(const QByteArray& frame)
{
    QByteArray payload;
    QByteArray hash;
    {
        QDataStream stream(frame);
        Customize::customizeDataStream(&stream);
        stream >> payload >> hash;
    }
    // A frame too short to unpack also ends here: the stream leaves the hash empty, which never
    // equals a 32-byte digest.
    if (hash != QCryptographicHash::hash(payload, QCryptographicHash::Sha256)) {
        qWarning().noquote()
            << QStringLiteral("Server::on_readyRead, hash != QCryptographicHash::hash(payload, QCryptographicHash::Sha256)");
        return;
    }

    qint8 code = 0;
    QByteArray body;
    {
        QDataStream stream(payload);
        Customize::customizeDataStream(&stream);
        stream >> code >> body;
    }
    // The code travels signed, so -1 becomes 255 and is logged as an unknown task.
    const quint8 taskCode = static_cast<quint8>(code);
    if (!performTask(m_core, taskCode, body))
        qWarning().noquote() << QStringLiteral("Server::on_readyRead, taskCode == %1").arg(taskCode);
}

void Server::on_report(const Report* report)
{
    if (report == nullptr)
        qBadAlloc();
    // A report that comes while no client is connected is dropped, not stored.
    if (m_tcpSocket == nullptr)
        return;

    // Mirrors handleFrame(): code and body form the payload, then payload and digest form the
    // frame.
    QByteArray payload;
    {
        QDataStream stream(&payload, QIODevice::WriteOnly);
        Customize::customizeDataStream(&stream);
        stream << static_cast<qint8>(report->code()) << report->toByteArray();
    }
    QByteArray frame;
    {
        QDataStream stream(&frame, QIODevice::WriteOnly);
        Customize::customizeDataStream(&stream);
        stream << payload << QCryptographicHash::hash(payload, QCryptographicHash::Sha256)
               << ServerSide::Property::Delimiter;
    }
    m_tcpSocket->write(frame);
}
