#pragma once

#include <QObject>
#include <QSet>

class QThread;

// Disposes of task threads that the dispatcher no longer wants (it has cut
// its own connections already): deletes each once its run has ended. A thread is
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

public slots:
    // Connected by signature, queued: an abandoned thread has finished.
    void on_finished();

private:
    void dispose(QThread* thread);

    QSet<QThread*> m_pending;
};

