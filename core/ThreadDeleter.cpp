#include "ThreadDeleter.h"

#include <QCoreApplication>
#include <QThread>

#include "Thread.h"

namespace {
constexpr unsigned long PumpInterval = 5;
} // namespace

ThreadDeleter::ThreadDeleter(QObject* parent)
    : QObject(parent)
{
}

void ThreadDeleter::deleteThread(QThread* thread)
{
    if (thread == nullptr)
        return;
    // Connect before looking at the state: a thread that ends in between
    // then still reaches on_finished, and m_pending makes sure that only the
    // first of the two ways deletes it.
    m_pending.insert(thread);
    connect(thread, SIGNAL(finished()), this, SLOT(on_finished()), Qt::QueuedConnection);
    if (!thread->isRunning())
        dispose(thread);
}

int ThreadDeleter::pendingThreads() const
{
    return m_pending.size();
}

void ThreadDeleter::disposeAll(QObject* pump)
{
    const QSet<QThread*> pending = m_pending;
    for (QThread* thread : pending) {
        while (!thread->wait(PumpInterval))
            QCoreApplication::sendPostedEvents(pump, QEvent::MetaCall);
        QObject::disconnect(thread, nullptr, this, nullptr);
        m_pending.remove(thread);
        Thread::fence();
        delete thread;
    }
}

void ThreadDeleter::on_finished()
{
    // Null when the thread ended before deleteThread looked at it and was
    // disposed there: disposing cut this connection too.
    QThread* thread = qobject_cast<QThread*>(sender());
    if (thread != nullptr)
        dispose(thread);
}

void ThreadDeleter::dispose(QThread* thread)
{
    if (!m_pending.remove(thread))
        return;
    QObject::disconnect(thread, nullptr, this, nullptr);
    thread->wait();
    Thread::fence();
    thread->deleteLater();
}
