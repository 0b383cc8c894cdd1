/*
 * Builds resistance and two-electrode tasks from client bodies, prepares an instrument whose
 * output readings are fixed beforehand, and runs a task thread on it. For each attempt run() makes
 * a new instrument and thread, lets TaskRun drive them through a BusHarness, and repeats after a
 * reply time-out. Two helpers turn written frames into short lists a test can compare.
 */
#include "GroundScenario.h"

#include "BusHarness.h"
#include "Customize.h"
#include "EriScenario.h"
#include "Factors.h"
#include "Hardware.h"
#include "Hubs.h"
#include "SimulatedInstrument.h"
#include "UsualThread.h"

#include <QDataStream>

#include <atomic>

namespace GroundScenario {

namespace {

constexpr quint8 OutputCurrent = Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier;
constexpr quint8 OutputVoltage = Hardware::Receiver::OutputVoltage::Property::HardwareIdentifier;
constexpr double Counts = 4096.0;

// The task classes have no setters: they are read from the client's body.
template <typename TaskType, typename Write>
TaskType decoded(quint32 identifier, Write write)
{
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    Customize::customizeDataStream(&stream);
    // The identifier opens the body; write adds the fields in the order the task class reads them.
    stream << identifier;
    write(stream);
    TaskType task;
    task.fromByteArray(body);
    return task;
}

} // namespace

ResistanceTask resistanceTask(quint8 hub, quint8 electrode, quint32 identifier)
{
    return decoded<ResistanceTask>(identifier, [&](QDataStream& stream) { stream << HubElectrode(hub, electrode); });
}

HiddenTask hiddenTask(const HiddenFields& f, quint32 identifier)
{
    return decoded<HiddenTask>(identifier, [&](QDataStream& stream) {
        // Order and field types make the layout: a swapped or widened field still compiles but
        // shifts what follows.
        stream << f.open << f.plus << f.a << f.b << f.pulseDuration << f.samples << f.outputVoltage
               << f.bridgeResistance << f.targetResistance;
    });
}

HalfSpaceModel load(double ohm)
{
    // With resistivity 0 only the two contacts remain, so each gets half: 1000 ohm is 500 + 500.
    return HalfSpaceModel(0.0, 1.0, ohm / 2.0, 0.05);
}

std::unique_ptr<SimulatedInstrument> pinnedInstrument(int hubs, double loadOhm, quint16 voltageIndex,
                                                      float currentMa, float voltageMv)
{
    // Comes first because it also stores server factors equal to the instrument's own; the ones
    // set below have to follow it.
    auto instrument = EriScenario::fastInstrument(hubs, load(loadOhm));
    // At 100000 mV on 1000 ohm, 100 mA flow and the receiver reads 50; the factor 50 / 4096 turns
    // that into 4096 counts. loadOhm and voltageIndex must be above 0.
    const double voltage = double(voltageIndex) / Hardware::Transmitter::Property::MaxVoltageIndex
        * double(Hardware::Transmitter::Limit::MaxVoltage);
    // The current receiver reads half the current; the server doubles it.
    instrument->setCalibrationFactor(OutputCurrent, float(voltage / loadOhm / 2.0 / Counts));
    instrument->setCalibrationFactor(OutputVoltage, float(voltage / Counts));
    // For 80 mA the factor is 40 / 4096: 4096 counts read as 40, which the server doubles to 80.
    Factors::instance()->addHardwareIdentifierFactor(OutputCurrent, float(double(currentMa) / 2.0 / Counts));
    Factors::instance()->addHardwareIdentifierFactor(OutputVoltage, float(double(voltageMv) / Counts));
    return instrument;
}

QList<quint8> commands(const QList<QCanBusFrame>& frames, quint32 frameId)
{
    QList<quint8> result;
    for (const QCanBusFrame& frame : frames)
        if (frame.frameId() == frameId && !frame.payload().isEmpty())
            result << quint8(frame.payload().at(0));
    return result;
}

QStringList configured(const QList<QCanBusFrame>& frames)
{
    QStringList result;
    for (const QCanBusFrame& frame : frames) {
        const QByteArray payload = frame.payload();
        // The integer division leaves the hub: on hub 0, a payload with 1 and 14 in its last two
        // bytes gives "0.1.14".
        if (payload.size() == 4 && quint8(payload.at(0)) == Hardware::Switch::Command::SCfg)
            result << QStringLiteral("%1.%2.%3")
                          .arg(frame.frameId() / Hardware::Hubs::FrameIdStep)
                          .arg(quint8(payload.at(2)))
                          .arg(quint8(payload.at(3)));
    }
    return result;
}

Run run(const std::function<std::unique_ptr<SimulatedInstrument>()>& makeInstrument,
        const std::function<std::unique_ptr<UsualThread>()>& makeThread,
        const std::function<bool(const QString& error)>& expected)
{
    Run result;
    for (int attempt = 1;; ++attempt) {
        // A run may change the count, so it is put back before another attempt.
        const quint8 hubsBefore = Hubs::instance()->hubs();
        result.instrument = makeInstrument();
        // New for each attempt, so a timed-out run leaves no value behind; -1 stays if no final
        // signal came. Atomic, as the sending thread stores it and this one reads it.
        auto hubsAtSignal = std::make_shared<std::atomic<int>>(-1);
        {
            BusHarness harness(result.instrument.get());
            std::unique_ptr<UsualThread> thread = makeThread();
            const auto note = [hubsAtSignal] { hubsAtSignal->store(Hubs::instance()->hubs()); };
            // Direct, so the count is taken while the signal is being sent, before the thread goes
            // on and can change it.
            QObject::connect(thread.get(), &UsualThread::s_report, thread.get(), note, Qt::DirectConnection);
            QObject::connect(thread.get(), &UsualThread::s_error, thread.get(), note, Qt::DirectConnection);
            result.task = TaskRun::run(harness, *thread);
        }
        result.hubsAtSignal = hubsAtSignal->load();
        const QString& error = result.task.error;
        // The third attempt is returned even if it timed out.
        if (!EriScenario::replyTimeout(error) || (expected && expected(error)) || attempt == 3)
            return result;
        qWarning("%s", qPrintable(QStringLiteral("Run again after a reply time-out: ") + result.task.error));
        Hubs::instance()->setHubs(hubsBefore);
    }
}

} // namespace GroundScenario
