/*
 * Serves one client at a time over TCP: cuts its byte stream into hashed frames, makes tasks for
 * the core of them and writes the core's reports back. Bytes go from the socket through m_buffer,
 * takeFrames and readFrame to buildTask, which picks the task type by code. While too many report
 * bytes wait unsent, m_held stops the input, and on_bytesWritten takes it up again once they
 * drain. A new connection replaces the current one, but the core, made for the first client,
 * stays.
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

// The task lives on this stack frame, so the reference given to handle is good only until perform
// returns.
template <typename T>
void perform(const QByteArray& body, const std::function<void(const Task&)>& handle)
{
    T task;
    task.fromByteArray(body);
    handle(task);
}

} // namespace

bool Server::buildTask(quint8 code, const QByteArray& body, const std::function<void(const Task&)>& handle)
{
    switch (code) {
    case 0: perform<CancelTask>(body, handle); return true;
    case 1: perform<CommandTask>(body, handle); return true;
    case 2: perform<EngineTask>(body, handle); return true;
    case 3: perform<EriTask>(body, handle); return true;
    case 5: perform<FindTask>(body, handle); return true;
    case 6: perform<HubsTask>(body, handle); return true;
    case 7: perform<InitializeTask>(body, handle); return true;
    case 8: perform<LabTask>(body, handle); return true;
    case 9: perform<ResistanceTask>(body, handle); return true;
    case 10: perform<SensorsTask>(body, handle); return true;
    case 11: perform<SettingsTask>(body, handle); return true;
    case 12: perform<SpTask>(body, handle); return true;
    case 13: perform<HiddenTask>(body, handle); return true;
    case 14: perform<StandTask>(body, handle); return true;
    default: return false;
    }
}

Server::Server(QObject* parent)
    : QObject(parent)
    , m_core(nullptr)
    , m_tcpServer(new QTcpServer(this))
    , m_tcpSocket(nullptr)
    , m_searched(0)
    , m_held(false)
{
    m_tcpServer->setMaxPendingConnections(MaxPendingConnections);
    connect(m_tcpServer, &QTcpServer::newConnection, this, &Server::on_newConnection);
    m_tcpServer->listen(QHostAddress::Any, ServerSide::Property::Port);
}

Server::~Server() = default;

void Server::on_newConnection()
{
    closeConnection();
    QTcpSocket* socket = m_tcpServer->nextPendingConnection();
    if (socket == nullptr)
        return;
    m_tcpSocket = socket;
    // Qt would otherwise take in whatever the peer sends, however much.
    m_tcpSocket->setReadBufferSize(MaxBuffer);
    // Made once and kept across clients; connecting s_report again for each of them would write
    // every report several times.
    if (m_core == nullptr) {
        m_core = new Core(this);
        connect(m_core, &Core::s_report, this, &Server::on_report);
    }
    connect(m_tcpSocket, &QTcpSocket::readyRead, this, &Server::on_readyRead);
    connect(m_tcpSocket, &QTcpSocket::bytesWritten, this, &Server::on_bytesWritten);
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
    // Cut first, so that nothing the socket emits while closing re-enters this object. It is
    // deleted later because on_error gets here from the socket's own signal.
    QObject::disconnect(m_tcpSocket, nullptr, nullptr, nullptr);
    m_tcpSocket->disconnectFromHost();
    m_tcpSocket->deleteLater();
    m_tcpSocket = nullptr;
    // An unfinished frame of the client that went would otherwise spoil
    // the next client's first frame.
    m_buffer.clear();
    m_searched = 0;
    m_held = false;
}

void Server::on_readyRead()
{
    // Remembered to notice a change of client: if m_tcpSocket is closed or replaced while a task
    // is handled, this loop must not touch the new client's state.
    QTcpSocket* const socket = m_tcpSocket;
    while (socket != nullptr && m_tcpSocket == socket) {
        // Back-pressure: what the client sends stays in the socket's bounded
        // buffer and then in the kernel, until it has taken its reports.
        if (socket->bytesToWrite() > MaxUnsent) {
            m_held = true;
            return;
        }
        // When held, m_buffer may still contain whole frames; they are worked off before more is
        // read, which keeps their order and bounds the buffer.
        if (!m_held) {
            const QByteArray read = socket->readAll();
            if (read.isEmpty())
                return;
            m_buffer.append(read);
        }
        // Worked on aside: should the connection go while a task is handled,
        // its frames stay its own.
        QByteArray buffer;
        buffer.swap(m_buffer);
        int searched = m_searched;
        // Checked before every frame: the frames of one large read count too.
        const bool all = takeFrames(buffer, searched, MaxBuffer, [this, socket](const QByteArray& frame) {
            if (m_tcpSocket != socket || socket->bytesToWrite() > MaxUnsent)
                return false;
            readFrame(frame, [this](const Task& task) { m_core->performTask(&task); });
            return true;
        });
        if (m_tcpSocket != socket)
            return;
        m_buffer.swap(buffer);
        m_searched = searched;
        // A refused frame stays at the front of m_buffer; the next pass either waits for the
        // unsent bytes to fall or takes that frame without reading.
        m_held = !all;
    }
}

// The socket emits no new readyRead for bytes it already holds, so a held input has to be
// restarted from here.
void Server::on_bytesWritten()
{
    if (m_held && m_tcpSocket != nullptr && m_tcpSocket->bytesToWrite() <= MaxUnsent)
        on_readyRead();
}

// Hands over each complete frame without its delimiter until handle refuses one, and then returns
// false. The next search begins at searched, so bytes already looked through are not scanned
// again. With the 4-byte delimiter xxxx, ABxxxxCDxxxxE gives AB (index 2, start 6) and CD (index
// 8, start 12) and leaves E.
bool Server::takeFrames(QByteArray& buffer, int& searched, int bound,
                        const std::function<bool(const QByteArray&)>& handle)
{
    const QByteArray& delimiter = ServerSide::Property::Delimiter;
    int start = 0;
    int index;
    while ((index = buffer.indexOf(delimiter, qBound(0, searched, buffer.size()))) >= 0) {
        if (!handle(buffer.mid(start, index - start))) {
            buffer.remove(0, start);
            // The refused frame now begins at 0: had CD been refused in the example above,
            // searched would be 8 - 6 = 2, right at its delimiter.
            searched = index - start;
            return false;
        }
        start = searched = index + delimiter.size();
    }
    buffer.remove(0, start);
    // A delimiter may begin in the last bytes searched.
    searched = qMax(0, buffer.size() - (delimiter.size() - 1));

    if (buffer.size() > bound) {
        // The tail may hold the start of a delimiter.
        qWarning().noquote() << QStringLiteral("Server::on_readyRead, m_buffer.size() == %1, m_buffer.size() > %2")
                                    .arg(buffer.size())
                                    .arg(bound);
        buffer = buffer.right(delimiter.size() - 1);
        searched = 0;
    }
    return true;
}

void Server::readFrame(const QByteArray& frame, const std::function<void(const Task&)>& perform)
{
    QByteArray payload;
    QByteArray hash;
    {
        QDataStream stream(frame);
        Customize::customizeDataStream(&stream);
        stream >> payload >> hash;
    }
    // A frame cut short leaves hash empty, which never equals a 32-byte digest, so it is dropped
    // here while the connection stays open.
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
    const quint8 taskCode = static_cast<quint8>(code);
    if (!buildTask(taskCode, body, perform))
        qWarning().noquote() << QStringLiteral("Server::on_readyRead, taskCode == %1").arg(taskCode);
}

void Server::on_report(const Report* report)
{
    if (report == nullptr)
        qBadAlloc();
    // The core outlives connections, so a report may come when there is no client; it is dropped,
    // not kept for the next one.
    if (m_tcpSocket == nullptr)
        return;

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
    // Reports are queued whatever the backlog; MaxUnsent holds back only the taking of further
    // frames.
    m_tcpSocket->write(frame);
}
