#include "ThreadDeleter.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

namespace {
constexpr unsigned long PumpInterval = 5;
std::mutex g_fence;
} // namespace

void ThreadDeleter::fence()
{
    std::lock_guard<std::mutex> lock(g_fence);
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
    connect(thread, SIGNAL(finished()), this, SLOT(on_finished()), Qt::QueuedConnection);
    connect(thread, SIGNAL(finished()), this, SLOT(on_fence()), Qt::DirectConnection);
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
        fence();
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

void ThreadDeleter::on_fence()
{
    fence();
}

void ThreadDeleter::dispose(QThread* thread)
{
    if (!m_pending.remove(thread))
        return;
    QObject::disconnect(thread, nullptr, nullptr, nullptr);
    thread->wait();
    fence();
    thread->deleteLater();
}
