#pragma once

#include <QObject>
#include <QPointer>

class QCanBusDevice;
class QCanBusFrame;
class Thread;

// Plays the dispatcher's part for one worker: writes the worker's frames on
// the device through a blocking queued connection, stores each outcome in
// the worker, and hands every batch of received data frames to it.
class BusHarness : public QObject
{
    Q_OBJECT

public:
    // The device is not owned; it is connected at once.
    explicit BusHarness(QCanBusDevice* device, QObject* parent = nullptr);

    void attach(Thread* worker);
    // Cuts the worker off as the dispatcher does: no more frames either way,
    // and a task thread gives back what it holds.
    void abandon();
    // Attaches, starts the worker and runs the event loop until it ends.
    bool run(Thread* worker, int timeoutMs = 60000);

private slots:
    void onWriteCanBusFrame(const QCanBusFrame& canBusFrame);

private:
    void onFramesReceived();

    QCanBusDevice* m_device;
    QPointer<Thread> m_worker;
};
