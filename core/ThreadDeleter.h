#pragma once

#include <QObject>
#include <QSet>

class QThread;

// Disposes of task threads that the dispatcher no longer wants: cuts every
// connection of theirs and deletes each once its run has ended. A thread is
// never interrupted; an abandoned one runs on until its waits run out.
class ThreadDeleter : public QObject
{
    Q_OBJECT

public:
    explicit ThreadDeleter(QObject* parent);

    // Null does nothing.
    void deleteThread(QThread* thread);

    // Abandoned threads whose run has not ended yet.
    int pendingThreads() const;

    // Waits for every pending thread and deletes it. Meta-calls posted to
    // `pump` are delivered meanwhile: a pending thread may still be blocked
    // in a frame write queued to it before it was cut off.
    void disposeAll(QObject* pump);

    // A hand-over fence between a worker and the main thread that
    // ThreadSanitizer can see (it cannot see Qt's own locks, which order
    // queued calls and QThread::wait): the worker passes it when it emits,
    // the main thread before it uses what was handed over or deletes a
    // finished thread.
    static void fence();

public slots:
    // Connected by signature, queued: an abandoned thread has finished.
    void on_finished();
    // Connected by signature and directly to a worker's signals, the
    // worker's half of the fence; for finished after every queued
    // connection, so that it is the ending thread's last step.
    void on_fence();

private:
    void dispose(QThread* thread);

    QSet<QThread*> m_pending;
};

