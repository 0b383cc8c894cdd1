#pragma once

// The dispatcher over a simulated instrument, with the real task threads of
// the hub-related tasks (Find, Hubs, Lab, Hidden), for tests of what a run
// and the recovery after it do together.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class Core;
class QCanBusFrame;
class SimulatedInstrument;
class Task;
class UsualThread;

class DispatcherBench : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        int code = -1;
        quint32 identifier = 0;
        QString error;
    };

    // The dispatcher takes the instrument as its device and owns it.
    explicit DispatcherBench(SimulatedInstrument* instrument);
    ~DispatcherBench() override;

    SimulatedInstrument& instrument() { return *m_instrument; }

    // Called from the event loop once for every frame written to the
    // instrument, before the writer's next frame goes out.
    void onWritten(const std::function<void(const QCanBusFrame&)>& watcher);

    // Runs the action once, from the event loop, right after the first
    // positive pulse command is written (before the writer goes on).
    void atFirstPulse(const std::function<void()>& action);

    void perform(const Task& task);
    void cancel();

    // Runs the event loop until `count` answers came; false after timeoutMs.
    bool waitForAnswers(int count, int timeoutMs = 20000);
    // Runs the event loop until no recovery runs any more; abandoned task
    // threads may run on.
    bool waitForRecovery(int timeoutMs = 30000);
    // As waitForRecovery, and until the abandoned task threads have ended.
    bool waitForRecoveryEnd(int timeoutMs = 30000);
    const QList<Answer>& answers() const { return m_answers; }

private:
    static bool waitUntil(const std::function<bool()>& done, int timeoutMs);
    bool threadsEnded() const;

    std::unique_ptr<Core> m_core;
    SimulatedInstrument* m_instrument;
    QList<Answer> m_answers;
    std::function<void(const QCanBusFrame&)> m_watcher;
    int m_watched = 0;
    QList<QPointer<UsualThread>> m_threads;
};
