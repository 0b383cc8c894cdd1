#pragma once

// Runs the resistivity task thread, whole or step by step, against a CAN
// device through BusHarness, and builds its tasks from short texts.
//
// Electrodes are written "hub:relay" (hub 0-based), channels
// "0=0:14/0:16 1=0:16/0:18" (channel=M/N).

#include "EriReport.h"
#include "EriTask.h"
#include "EriThread.h"

#include <QCanBusDevice>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class HalfSpaceModel;
class SimulatedInstrument;
class EriStepThread;

namespace EriScenario {

HubElectrode electrode(const QString& text);
MeasurementThread::Channels channels(const QString& text);
EriTask task(const QString& a, const QString& b, const QString& channels, bool passAbElectrodes = false,
             quint32 identifier = 7);

// Puts the process-wide state a test may have changed back to the start
// values: settings, one hub, no factors, no note.
void restoreDefaults();
// The server's factors equal to the instrument's, as an initialisation
// would store them.
void useFactorsOf(const SimulatedInstrument& instrument);
// Samples at once, and the server's factors equal to the instrument's.
void prepareFast(SimulatedInstrument& instrument);
// A new instrument of that many hubs on that ground, so prepared.
std::unique_ptr<SimulatedInstrument> fastInstrument(int hubs, const HalfSpaceModel& model);

// The outcome of one run and the instrument it ran against.
struct Run
{
    std::unique_ptr<SimulatedInstrument> instrument;
    bool finished = false;
    bool outcome = false; // of the body; false for a whole run
    int finalSignals = 0;
    bool reported = false;
    QString error;
    EriReport report;
    int attempts = 0;
};

using MakeInstrument = std::function<std::unique_ptr<SimulatedInstrument>()>;

// A reply or sample time-out: what a loaded machine can cause on its own.
bool replyTimeout(const QString& error);

// Runs the task (or the body's steps) on a fresh instrument; whileRunning
// is called every 2 ms in the main thread meanwhile. The module reply
// limits are the instrument's (15 ms and less), so a run that ended in a
// reply time-out the test did not accept is run again, at most three times.
Run run(const MakeInstrument& make, const EriTask& task, const std::function<bool(EriStepThread&)>& body = {},
        const std::function<void(SimulatedInstrument&)>& whileRunning = {},
        const std::function<bool(const Run&)>& accept = {});

} // namespace EriScenario

// The task thread with its steps open to a test. With a body the run is
// the frame's opening, the validation and the body; without one it is the
// task's own run. Read the results after BusHarness::run has returned.
class EriStepThread : public EriThread
{
    Q_OBJECT

public:
    using Body = std::function<bool(EriStepThread&)>;

    explicit EriStepThread(const EriTask& task, Body body = Body());

    using EriThread::makeCycles;
    using EriThread::makeRxSet;
    using EriThread::makeSwRx;
    using EriThread::makeTxSet;
    using MeasurementThread::makeCheck;
    using MeasurementThread::makeInitAll;

    // Validates on the calling thread; the text is the refusal's.
    bool validate(QString& error);

    bool outcome() const;
    QString error() const;
    bool reported() const;
    EriReport report() const;
    int finalSignals() const;

protected:
    void run() override;

private:
    Body m_body;
    mutable std::mutex m_mutex;
    bool m_outcome = false;
    QString m_finalError;
    bool m_reported = false;
    EriReport m_finalReport;
    int m_finalSignals = 0;
};
