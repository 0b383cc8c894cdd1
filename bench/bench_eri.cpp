// One resistivity measurement with the default settings against the
// simulated instrument sampling in real time (20 ms per sample). Prints the
// wall time of the run, the waits and sampling times that the measurement
// itself prescribes for that run, and their ratio: what is left over is the
// server's own overhead (frame traffic through the main thread, reply
// polling, bookkeeping).

#include "Assistant.h"
#include "BusHarness.h"
#include "EriScenario.h"
#include "Hardware.h"
#include "Settings.h"
#include "SimulatedInstrument.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

// Replies of one code whose flag byte says the module changed its setting.
int changedReplies(const QList<QCanBusFrame>& sent, quint8 message, QList<bool>* all = nullptr)
{
    int changed = 0;
    for (const QCanBusFrame& frame : sent) {
        const QByteArray payload = frame.payload();
        if (payload.size() == 3 && quint8(payload.at(0)) == message) {
            changed += payload.at(2) != 0;
            if (all)
                all->append(payload.at(2) != 0);
        }
    }
    return changed;
}

// The waits the measurement prescribes for this run, in ms.
double prescribed(const SimulatedInstrument& instrument, int cycles)
{
    const Settings* settings = Settings::instance();
    const double period = Assistant::measurementPeriod();
    const QList<QCanBusFrame> sent = instrument.sent();
    double total = 5.0;                 // the run's opening
    total += 2 * (10.0 + 20.0);         // both receiver set-ups: settling, switch reset
    total += 10.0 + 20.0;               // electrode switching, apply
    QList<bool> rates;
    changedReplies(sent, Hardware::Receiver::Message::ReRRate, &rates);
    const int receivers = Assistant::receiversHardwareIdentifiers().size();
    for (int setUp = 0; setUp * receivers < rates.size(); ++setUp)
        if (rates.mid(setUp * receivers, receivers).contains(true))
            total += 100.0;
    total += 10.0 * changedReplies(sent, Hardware::Transmitter::Message::ReTSet);
    total += 10.0 * changedReplies(sent, Hardware::TransmitterController::Message::ReTCSet);
    total += period + 2 * (40.0 + period + 20.0); // idle reading and the two probes
    const double pause = settings->pauseSamples() > 0 ? settings->pauseSamples() * period + 20.0 : 0.0;
    total += cycles * (settings->pulseDelay() + settings->pulseSamples() * period + settings->pauseDelay() + pause);
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    EriScenario::restoreDefaults();
    const EriTask task = EriScenario::task("0:10", "0:40", "0=0:14/0:16 1=0:16/0:18 2=0:18/0:20 4=0:25/0:27");
    std::printf("run  cycles  frames  wall ms  prescribed ms  ratio  overhead ms  per frame ms\n");
    for (int run = 1; run <= 3; ++run) {
        SimulatedInstrument instrument(1, HalfSpaceModel());
        EriScenario::useFactorsOf(instrument);
        BusHarness harness(&instrument);
        EriStepThread thread(task);
        QElapsedTimer wall;
        wall.start();
        const bool finished = harness.run(&thread);
        const double elapsed = wall.nsecsElapsed() / 1.0e6;
        if (!finished || !thread.reported()) {
            std::printf("%d  failed: %s\n", run, qPrintable(thread.error()));
            continue;
        }
        const int cycles = thread.report().cycles();
        const double expected = prescribed(instrument, cycles);
        const int frames = instrument.written().size();
        std::printf("%3d  %6d  %6d  %7.1f  %13.1f  %5.3f  %11.1f  %12.3f\n", run, cycles, frames, elapsed, expected,
                    elapsed / expected, elapsed - expected, (elapsed - expected) / frames);
    }
    return 0;
}
