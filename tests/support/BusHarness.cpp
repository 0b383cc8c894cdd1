#include "BusHarness.h"

#include "Thread.h"
#include "UsualThread.h"

#include <QCanBusDevice>
#include <QEventLoop>
#include <QTimer>

BusHarness::BusHarness(QCanBusDevice* device, QObject* parent)
    : QObject(parent), m_device(device)
{
    connect(m_device, &QCanBusDevice::framesReceived, this, &BusHarness::onFramesReceived);
    if (m_device->state() != QCanBusDevice::ConnectedState)
        m_device->connectDevice();
}

void BusHarness::attach(Thread* worker)
{
    if (m_worker == worker)
        return;
    abandon();
    m_worker = worker;
    // Connected by name: a connection by member pointer carries a slot object
    // that the cut-off worker's next emit frees in Qt's uninstrumented code,
    // which ThreadSanitizer then reports against the main thread's last call.
    // The worker passes its own hand-over fence before the frame is queued.
    connect(worker, SIGNAL(s_writeCanBusFrame(QCanBusFrame)), this, SLOT(onWriteCanBusFrame(QCanBusFrame)),
            Qt::BlockingQueuedConnection);
}

void BusHarness::abandon()
{
    if (m_worker) {
        disconnect(m_worker, nullptr, this, nullptr);
        if (auto* task = qobject_cast<UsualThread*>(m_worker.data()))
            task->cutOff();
    }
    m_worker = nullptr;
}

bool BusHarness::run(Thread* worker, int timeoutMs)
{
    attach(worker);
    QEventLoop loop;
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    return worker->wait(1000);
}

void BusHarness::onWriteCanBusFrame(const QCanBusFrame& canBusFrame)
{
    Thread::fence();
    Thread* worker = qobject_cast<Thread*>(sender());
    if (worker == nullptr || worker != m_worker)
        return;
    const bool written = m_device->writeFrame(canBusFrame);
    worker->updateWriteCanBusFrameState(written);
}

void BusHarness::onFramesReceived()
{
    QList<QCanBusFrame> batch;
    for (const QCanBusFrame& frame : m_device->readAllFrames())
        if (frame.frameType() == QCanBusFrame::DataFrame)
            batch.append(frame);
    if (m_worker && !batch.isEmpty())
        m_worker->updateCanBusFrameBuffer(batch);
}
