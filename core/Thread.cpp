/*
 * Sends commands as CAN frames and waits for the replies that match them. A send builds the
 * payload, emits it and reads the outcome flag set during the emit; a wait polls the frame buffer,
 * emptying it each time, until a frame fits or the time is up. The flag and the buffer are each
 * guarded by a mutex of their own. A failure leaves its text in m_error, and a success does not
 * clear an older one.
 */
#include "Thread.h"

#include "Bytes.h"
#include "Hardware.h"

#include <QElapsedTimer>

namespace {

// Renders bytes for the error texts: 0x01 0x20 becomes ".0x01.0x20", and empty data gives an empty
// text.
QString dataText(const QByteArray& data)
{
    QString text;
    for (int i = 0; i < data.size(); ++i)
        text += QStringLiteral(".0x") + Bytes::hex(Bytes::at(data, i), 2);
    return text;
}

} // namespace

Thread::Thread(QObject* parent)
    : QThread(parent), m_writeCanBusFrameState(false)
{
    // Queued connections of s_writeCanBusFrame look the argument type up by name.
    static const int registered = qRegisterMetaType<QCanBusFrame>("QCanBusFrame");
    Q_UNUSED(registered)
    // Made first, so the fence comes before any later connection's call.
    fenceSignal(SIGNAL(s_writeCanBusFrame(QCanBusFrame)));
    fenceSignal(SIGNAL(finished()));
}

void Thread::fence()
{
    // One mutex shared by all threads: whoever locks it later sees everything an earlier holder
    // wrote before unlocking, so the critical section needs no content.
    static std::mutex handOver;
    std::lock_guard<std::mutex> lock(handOver);
}

void Thread::fenceSignal(const char* signal)
{
    // Direct, because this object belongs to the thread that created it: an automatic connection
    // would queue the call there instead of running it in the emitting worker.
    connect(this, signal, this, SLOT(on_fence()), Qt::DirectConnection);
}

void Thread::on_fence()
{
    fence();
}

Thread::~Thread() = default;

quint32 Thread::frameIdentifier(quint8 hub, quint8 hardwareIdentifier)
{
    // Hub 0 yields the bare hardware identifier; each further hub shifts it by FrameIdStep.
    return quint32(hub) * Hardware::Hubs::FrameIdStep + hardwareIdentifier;
}

bool Thread::sendCommand(quint8 hub, quint8 hardwareIdentifier, quint8 command, quint8 commandIdentifier,
                         const QByteArray& data)
{
    QByteArray payload;
    payload.append(char(command));
    payload.append(char(commandIdentifier));
    payload.append(data);
    const quint32 identifier = frameIdentifier(hub, hardwareIdentifier);
    return writeFrame(QCanBusFrame(identifier, payload),
                      QStringLiteral("[0x") + Bytes::hex(identifier, 8) + QStringLiteral("|0x") + Bytes::hex(command, 2)
                          + QStringLiteral(".0x") + Bytes::hex(commandIdentifier, 2) + dataText(data)
                          + QStringLiteral("]"));
}

// Puts the data right after the command byte. No command identifier goes out, so waitMessage could
// not tie a reply to this command.
bool Thread::sendCommand(quint8 hub, quint8 hardwareIdentifier, quint8 command, const QByteArray& data)
{
    QByteArray payload;
    payload.append(char(command));
    payload.append(data);
    const quint32 identifier = frameIdentifier(hub, hardwareIdentifier);
    return writeFrame(QCanBusFrame(identifier, payload),
                      QStringLiteral("[0x") + Bytes::hex(identifier, 8) + QStringLiteral("|0x") + Bytes::hex(command, 2)
                          + dataText(data) + QStringLiteral("]"));
}

bool Thread::writeFrame(const QCanBusFrame& canBusFrame, const QString& frameText)
{
    // A thread that nothing is connected to any more returns from the emit at
    // once; without this reset it would read the outcome of its previous write
    // and believe the frame went out.
    updateWriteCanBusFrameState(false);
    emit s_writeCanBusFrame(canBusFrame);
    const bool state = writeCanBusFrameState();
    if (!state)
        m_error = Hardware::ServerSide::Error::CanNotSendFrame() + QLatin1Char('\n')
                  + QStringLiteral("Thread::sendCommand, !writeCanBusFrameState()") + QLatin1Char('\n') + frameText;
    return state;
}

bool Thread::waitMessage(quint8 hub, quint8 hardwareIdentifier, quint8 message, quint8 commandIdentifier,
                         quint16 timeOut, QByteArray& data)
{
    // The wait grows with the hub number; the sum is taken in 64 bits so that it cannot wrap at
    // 65535.
    const qint64 limit = qint64(timeOut) + qint64(Hardware::Hubs::TimeoutStep) * hub;
    const int size = data.size();
    const quint32 identifier = frameIdentifier(hub, hardwareIdentifier);
    QElapsedTimer time;
    time.start();
    for (;;) {
        QThread::msleep(1);
        if (time.elapsed() >= limit)
            break;
        // Takes the whole batch: frames that do not match, and those behind a match, are lost to
        // later waits.
        const QList<QCanBusFrame> frames = canBusFrameBuffer();
        for (const QCanBusFrame& frame : frames) {
            const QByteArray payload = frame.payload();
            // Message and command identifier precede the data, so with two data bytes expected
            // only a payload of four fits. A late reply to the previous command carries another
            // identifier and is passed over.
            if (frame.frameId() == identifier && payload.size() == size + 2 && Bytes::at(payload, 0) == message
                && Bytes::at(payload, 1) == commandIdentifier) {
                // Written only on a match; after a timeout the caller still has its own bytes.
                data = payload.mid(2);
                return true;
            }
        }
    }
    QString awaited;
    for (int i = 0; i < size; ++i)
        awaited += QStringLiteral(".0xXX");
    m_error = Hardware::ServerSide::Error::CanNotReceiveFrame() + QLatin1Char('\n')
              + QStringLiteral("Thread::waitMessage, timeOut == %1, time.elapsed() >= timeOut").arg(limit)
              + QLatin1Char('\n') + Hardware::DeviceInfo::longName(hub, hardwareIdentifier) + QStringLiteral(" [0x")
              + Bytes::hex(identifier, 8) + QStringLiteral("|0x") + Bytes::hex(message, 2) + QStringLiteral(".0x")
              + Bytes::hex(commandIdentifier, 2) + awaited + QStringLiteral("]");
    return false;
}

bool Thread::waitMessage(quint8 hub, quint8 hardwareIdentifier, quint8 message, quint8 commandIdentifier,
                         quint16 timeOut)
{
    QByteArray data;
    return waitMessage(hub, hardwareIdentifier, message, commandIdentifier, timeOut, data);
}

QList<QCanBusFrame> Thread::canBusFrameBuffer()
{
    QList<QCanBusFrame> frames;
    {
        std::lock_guard<std::mutex> lock(m_canBusFrameBufferMutex);
        // Swapping keeps the lock short, so the side that appends hardly waits.
        frames.swap(m_canBusFrameBuffer);
    }
    return frames;
}

void Thread::updateCanBusFrameBuffer(const QList<QCanBusFrame>& canBusFrames)
{
    std::lock_guard<std::mutex> lock(m_canBusFrameBufferMutex);
    m_canBusFrameBuffer.append(canBusFrames);
}

void Thread::updateWriteCanBusFrameState(bool state)
{
    std::lock_guard<std::mutex> lock(m_writeCanBusFrameStateMutex);
    m_writeCanBusFrameState = state;
}

bool Thread::writeCanBusFrameState() const
{
    std::lock_guard<std::mutex> lock(m_writeCanBusFrameStateMutex);
    return m_writeCanBusFrameState;
}
