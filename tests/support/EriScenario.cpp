/*
 * Turns short electrode texts into resistivity tasks, resets process-wide state, and runs a task
 * thread against a fresh simulated instrument, repeating it after a reply time-out. Tasks are made
 * by writing a client body and decoding it. EriStepThread records its final signals and outcome
 * under a mutex in the task thread, and run() copies them into the Run once the BusHarness has
 * returned.
 */
#include "EriScenario.h"

#include "Customize.h"
#include "Factors.h"
#include "Hubs.h"
#include "NoteBook.h"
#include "Settings.h"
#include "SimulatedInstrument.h"

#include "BusHarness.h"

#include <QDataStream>
#include <QStringList>
#include <QTimer>

namespace EriScenario {

HubElectrode electrode(const QString& text)
{
    // "0:14" gives hub 0, relay 14. A missing or unreadable part becomes 0.
    const QStringList parts = text.split(QLatin1Char(':'));
    return HubElectrode(quint8(parts.value(0).toUInt()), quint8(parts.value(1).toUInt()));
}

MeasurementThread::Channels channels(const QString& text)
{
    MeasurementThread::Channels result;
    for (const QString& entry : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // "1=0:16/0:18" splits into channel 1 and the pair M = 0:16, N = 0:18.
        const QStringList channelPair = entry.split(QLatin1Char('='));
        const QStringList mn = channelPair.value(1).split(QLatin1Char('/'));
        result.insert(quint8(channelPair.value(0).toUInt()), qMakePair(electrode(mn.value(0)), electrode(mn.value(1))));
    }
    return result;
}

EriTask task(const QString& a, const QString& b, const QString& channelsText, bool passAbElectrodes,
             quint32 identifier)
{
    // The task has no setters: it is read from the client's body.
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    // Comes before the first value, as the stream's settings shape the bytes. The values have to
    // follow in the order fromByteArray reads them.
    Customize::customizeDataStream(&stream);
    stream << identifier << qMakePair(electrode(a), electrode(b)) << channels(channelsText) << passAbElectrodes;
    EriTask result;
    result.fromByteArray(body);
    return result;
}

void restoreDefaults()
{
    Settings* settings = Settings::instance();
    settings->setCoefficientOfVariation(0.1f);
    settings->setMaximumOutputPower(2.0e8f);
    settings->setMaximumStackings(5);
    settings->setMinimumStackings(3);
    settings->setOutputVoltage(100.0f);
    settings->setPauseDelay(20);
    settings->setPauseSamples(1);
    settings->setPulseDelay(40);
    settings->setPulseSamples(8);
    settings->setSelfPotentialSamples(5);
    settings->setSixtySamplesPerSecond(false);
    settings->setTanrow(false);
    Hubs::instance()->setHubs(1);
    // A plus run that failed without a recovery after it leaves its hubs.
    Hubs::instance()->recovered({1, 2, 3});
    Factors::instance()->clearHardwareIdentifiersFactors();
    NoteBook::instance()->clear();
}

void useFactorsOf(const SimulatedInstrument& instrument)
{
    // With equal factors on both sides, the server's conversion of the counts undoes the
    // instrument's.
    for (quint8 receiver = 7; receiver <= 21; ++receiver)
        Factors::instance()->addHardwareIdentifierFactor(receiver, instrument.calibrationFactor(receiver));
}

void prepareFast(SimulatedInstrument& instrument)
{
    instrument.setFastSampling(true);
    useFactorsOf(instrument);
}

std::unique_ptr<SimulatedInstrument> fastInstrument(int hubs, const HalfSpaceModel& model)
{
    auto instrument = std::make_unique<SimulatedInstrument>(hubs, model);
    prepareFast(*instrument);
    return instrument;
}

bool replyTimeout(const QString& error)
{
    // The line break is part of the match: only a first line that reads exactly so counts.
    return error.startsWith(QStringLiteral("Can not receive frame\n"))
        || error.startsWith(QStringLiteral("Device does not respond\n"));
}

Run run(const MakeInstrument& make, const EriTask& task, const std::function<bool(EriStepThread&)>& body,
        const std::function<void(SimulatedInstrument&)>& whileRunning, const std::function<bool(const Run&)>& accept)
{
    Run result;
    for (;;) {
        result.instrument = make();
        ++result.attempts;
        {
            // The inner block ends the timer, the thread and the harness, in that order, while the
            // instrument they use still exists; the next make() replaces it.
            BusHarness harness(result.instrument.get());
            EriStepThread thread(task, body);
            QTimer poll;
            SimulatedInstrument* instrument = result.instrument.get();
            if (whileRunning) {
                QObject::connect(&poll, &QTimer::timeout, [&whileRunning, instrument] { whileRunning(*instrument); });
                poll.start(2);
            }
            result.finished = harness.run(&thread);
            result.outcome = thread.outcome();
            result.finalSignals = thread.finalSignals();
            result.reported = thread.reported();
            result.error = thread.error();
            result.report = thread.report();
        }
        const bool accepted = accept ? accept(result) : !replyTimeout(result.error);
        // Only a reply time-out leads to another run. A run that accept turns down for another
        // reason is returned as it is, and so is the third, so the test still has to check the
        // result.
        if (accepted || !replyTimeout(result.error) || result.attempts == 3)
            return result;
        qWarning("%s", qPrintable(QStringLiteral("Run again after a reply time-out: ") + result.error));
    }
}

} // namespace EriScenario

EriStepThread::EriStepThread(const EriTask& task, Body body) : EriThread(task, nullptr), m_body(std::move(body))
{
    // Direct: recorded in the task thread, read by the test after the run.
    connect(this, &UsualThread::s_report, this, [this](Report* report) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reported = true;
        // Copied, so that report() does not depend on how long the emitted object lives.
        m_finalReport = *static_cast<EriReport*>(report);
        ++m_finalSignals;
    }, Qt::DirectConnection);
    connect(this, &UsualThread::s_error, this, [this](const QString& error) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finalError = error;
        ++m_finalSignals;
    }, Qt::DirectConnection);
}

void EriStepThread::run()
{
    if (!m_body) {
        EriThread::run();
        return;
    }
    beginRun();
    const bool outcome = validateTask() && m_body(*this);
    // Locked only now: a final signal emitted during the steps takes the same mutex in this
    // thread, so a lock held across them would deadlock.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outcome = outcome;
    m_finalError = m_error;
}

bool EriStepThread::validate(QString& error)
{
    // Cleared so that an accepted task does not return the text of an earlier refusal. m_error is
    // used here without the mutex, so the thread must not be running.
    m_error.clear();
    const bool valid = validateTask();
    error = m_error;
    return valid;
}

bool EriStepThread::outcome() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outcome;
}

QString EriStepThread::error() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // After a run with a body this is the thread's own error text, after a whole run the text sent
    // with s_error.
    return m_finalError;
}

bool EriStepThread::reported() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reported;
}

EriReport EriStepThread::report() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finalReport;
}

int EriStepThread::finalSignals() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Reports and errors count together, so 2 means that a second final signal was sent.
    return m_finalSignals;
}
