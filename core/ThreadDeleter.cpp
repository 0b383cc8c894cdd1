#include "ThreadDeleter.h"

#include <QCoreApplication>
#include <QThread>

namespace {
constexpr unsigned long PumpInterval = 5;
}

ThreadDeleter::ThreadDeleter(QObject* parent)
    : QObject(parent)
{
}

void ThreadDeleter::deleteThread(QThread* thread)
{
    if (thread == nullptr)
        return;
    QObject::disconnect(thread, nullptr, nullptr, nullptr);
    // Connect before looking at the state: a thread that ends in between
    // then still reaches on_finished, and m_pending makes sure that only the
    // first of the two ways deletes it.
    m_pending.insert(thread);
    connect(thread, &QThread::finished, this, &ThreadDeleter::on_finished, Qt::QueuedConnection);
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
        QObject::disconnect(thread, nullptr, nullptr, nullptr);
        m_pending.remove(thread);
        delete thread;
    }
}

void ThreadDeleter::on_finished()
{
    QThread* thread = qobject_cast<QThread*>(sender());
    if (thread == nullptr)
        qBadAlloc();
    dispose(thread);
}

void ThreadDeleter::dispose(QThread* thread)
{
    if (!m_pending.remove(thread))
        return;
    QObject::disconnect(thread, nullptr, nullptr, nullptr);
    thread->wait();
    thread->deleteLater();
}
