#pragma once

#include <QByteArray>
#include <QCanBusFrame>
#include <QList>
#include <QString>
#include <QThread>

#include <mutex>

// Base of every worker thread: the thread's error text and its CAN transport.
// A worker never touches the device; it hands each frame to the dispatcher
// through s_writeCanBusFrame, which must be connected with a blocking queued
// connection whose handler writes the frame and stores the outcome with
// updateWriteCanBusFrameState before it returns. The dispatcher appends the
// received data frames with updateCanBusFrameBuffer.
//
// The locks are std::mutex: ThreadSanitizer does not see QMutex's slow path.
//
// Hand-over fence: ThreadSanitizer cannot see Qt's own locks, which order
// queued calls and QThread::wait. So every signal that hands something to
// the main thread (a frame, a report, an error, the end of the run) first
// passes fence() in the worker, through a direct connection the thread makes
// to itself, and the main thread passes fence() before it uses what was
// handed over or deletes a finished thread. Whoever cuts a thread off
// disconnects only its own slots, so the fence stays.
class Thread : public QThread
{
    Q_OBJECT

public:
    explicit Thread(QObject* parent);
    ~Thread() override;

    bool sendCommand(quint8 hub, quint8 hardwareIdentifier, quint8 command, quint8 commandIdentifier,
                     const QByteArray& data);
    bool sendCommand(quint8 hub, quint8 hardwareIdentifier, quint8 command, const QByteArray& data);
    // On entry data.size() is the number of reply data bytes expected.
    bool waitMessage(quint8 hub, quint8 hardwareIdentifier, quint8 message, quint8 commandIdentifier,
                     quint16 timeOut, QByteArray& data);
    bool waitMessage(quint8 hub, quint8 hardwareIdentifier, quint8 message, quint8 commandIdentifier,
                     quint16 timeOut);

    // Takes every buffered frame, leaving the buffer empty.
    QList<QCanBusFrame> canBusFrameBuffer();
    void updateCanBusFrameBuffer(const QList<QCanBusFrame>& canBusFrames);
    void updateWriteCanBusFrameState(bool state);
    bool writeCanBusFrameState() const;

    static quint32 frameIdentifier(quint8 hub, quint8 hardwareIdentifier);

    static void fence();

signals:
    void s_writeCanBusFrame(const QCanBusFrame& canBusFrame);

protected:
    // Routes a signal of this thread through the fence (by signature: the
    // connection then holds no slot object that a cut-off emit would free).
    void fenceSignal(const char* signal);

    QString m_error;

private slots:
    void on_fence();

private:
    bool writeFrame(const QCanBusFrame& canBusFrame, const QString& frameText);

    bool m_writeCanBusFrameState;
    mutable std::mutex m_writeCanBusFrameStateMutex;
    QList<QCanBusFrame> m_canBusFrameBuffer;
    std::mutex m_canBusFrameBufferMutex;
};
