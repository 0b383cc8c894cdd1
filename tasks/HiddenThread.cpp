/*
 * Measures the resistance between two relays and leaves it in m_report. run() validates the task
 * and then takes one of two paths. The open one goes through openCycle() once or twice, keeping
 * the last reading, while the closed one records a pulse pair with both relays closed on both rows
 * and divides potential by current. In both, receivers and relays are set before the pulse, and
 * the steps are chained so that the first failure ends the procedure. The resistance is stored as
 * the last step, so a failed procedure writes none.
 */
#include "HiddenThread.h"

#include <QElapsedTimer>
#include <QSet>

#include <cmath>

#include "Assistant.h"
#include "Hardware.h"
#include "ReceiversData.h"
#include "Settings.h"
#include "ToolBoard.h"

namespace {

constexpr quint8 OutputCurrent = Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier;
constexpr quint8 OutputVoltage = Hardware::Receiver::OutputVoltage::Property::HardwareIdentifier;
// Row 1 carries the measuring lines of input channel 0.
constexpr quint8 FirstInput = Hardware::Receiver::InputVoltage::Property::HardwareIdentifiers[0];

// A value that is no finite number passes no range rule.
bool finitePositive(float value)
{
    // The isfinite() test is there for infinity, which is greater than zero; NaN already fails the
    // comparison.
    return std::isfinite(value) && value > 0.0f;
}

} // namespace

HiddenThread::HiddenThread(const HiddenTask& task, QObject* parent)
    : MeasurementThread(QStringLiteral("HiddenThread"), parent), m_task(task)
{
    // Set in the constructor, so the report of a refused task carries the identifier too.
    m_report.setIdentifier(m_task.identifier());
}

HiddenThread::~HiddenThread() = default;

void HiddenThread::run()
{
    beginRun();
    {
        // The inner block ends the guard's life before endRun() is given the report.
        PlusHubs plusHubs(*this, m_task.plus());
        if (validateTask()) {
            // Both procedures switch relays, so the guard is told here that validation has passed,
            // before the first command goes out.
            plusHubs.validated();
            m_report.reset();
            const quint8 hub = m_task.plus() ? 1 : 0;
            // Computed only after validation: a voltage within MaxVoltage gives an index no higher
            // than MaxVoltageIndex.
            const quint16 index = voltageIndex(m_task.outputVoltage());
            if (m_task.open())
                openProcedure(hub, index);
            else
                closedProcedure(hub, index);
        }
    }
    endRun(&m_report);
}

bool HiddenThread::validateTask()
{
    if (ToolBoard::on())
        return refuse(QStringLiteral("ToolBoard::on()"));
    const quint8 a = m_task.aElectrode();
    const quint8 b = m_task.bElectrode();
    if (!Assistant::validateSwitchRelay(a))
        return refuse(QStringLiteral("aElectrode == %1, !Assistant::validateSwitchRelay(aElectrode)").arg(a));
    if (!Assistant::validateSwitchRelay(b))
        return refuse(QStringLiteral("bElectrode == %1, !Assistant::validateSwitchRelay(bElectrode)").arg(b));
    if (a == b)
        return refuse(QStringLiteral("aElectrode == %1, aElectrode == bElectrode").arg(a));
    const bool open = m_task.open();
    const quint16 pulseDuration = m_task.pulseDuration();
    // The duration is counted from the start of the cycle and includes the StartTime wait, so a
    // shorter one would be over before the first reading. Closed tasks do not use it and are not
    // held to it.
    if (open && pulseDuration < Hardware::Transmitter::Property::StartTime)
        return refuse(QStringLiteral("pulseDuration == %1, pulseDuration < Hardware::Transmitter::Property::StartTime")
                          .arg(pulseDuration));
    const quint16 samples = m_task.samples();
    if (samples == 0 || samples > Hardware::Receiver::Property::MaxSamples)
        return refuse(QStringLiteral("samples == %1, samples == 0 || samples > Hardware::Receiver::Property::MaxSamples")
                          .arg(samples));
    const float outputVoltage = m_task.outputVoltage();
    if (!finitePositive(outputVoltage) || outputVoltage > Hardware::Transmitter::Limit::MaxVoltage)
        return refuse(QStringLiteral("outputVoltage == %1, outputVoltage <= 0.0f || "
                                     "outputVoltage > Hardware::Transmitter::Limit::MaxVoltage")
                          .arg(double(outputVoltage)));
    const float bridgeResistance = m_task.bridgeResistance();
    // Checked for closed tasks as well, although only the open procedure reads it.
    if (!finitePositive(bridgeResistance))
        return refuse(QStringLiteral("bridgeResistance == %1, bridgeResistance <= 0.0f").arg(double(bridgeResistance)));
    const float targetResistance = m_task.targetResistance();
    if (open && !finitePositive(targetResistance))
        return refuse(QStringLiteral("targetResistance == %1, targetResistance <= 0.0f").arg(double(targetResistance)));
    return true;
}

quint16 HiddenThread::voltageIndex(float outputVoltage)
{
    // A linear scale: a quarter of MaxVoltage gives a quarter of MaxVoltageIndex, rounded to the
    // nearest whole index. A voltage below half a step gives index 0.
    return quint16(qRound(outputVoltage * float(Hardware::Transmitter::Property::MaxVoltageIndex)
                          / Hardware::Transmitter::Limit::MaxVoltage));
}

bool HiddenThread::openProcedure(quint8 hub, quint16 voltageIndex)
{
    const quint16 samples = m_task.samples();
    const float bridgeResistance = m_task.bridgeResistance();
    float resistance = 0.0f;
    // Target 0 and no time: one reading at the lowest index tells whether
    // the requested voltage is needed at all.
    if (!response() || !reset() || !delay(20) || !setOutputReceivers()
        || !switchCurrentElectrodes(hub, m_task.aElectrode(), m_task.bElectrode())
        || !openCycle(Hardware::Transmitter::Property::MinVoltageIndex, samples, bridgeResistance, 0.0f, 0,
                      resistance))
        return false;
    // With a bridge of 1000, a first reading up to 1250 is final and the requested voltage is
    // never applied. Above that, the second cycle overwrites resistance with its own reading.
    if (resistance > 1.25f * bridgeResistance
        && !openCycle(voltageIndex, samples, bridgeResistance, m_task.targetResistance(), m_task.pulseDuration(),
                      resistance))
        return false;
    if (!swReset(hub) || !delay(20))
        return false;
    m_report.setResistance(resistance);
    return true;
}

bool HiddenThread::openCycle(quint16 voltageIndex, quint16 samples, float bridgeResistance, float targetResistance,
                             quint16 duration, float& resistance)
{
    QElapsedTimer clock;
    // Started before the transmitter is set, so set-up uses up part of the duration: if it takes
    // 120 ms of 500, 380 ms are left for reading.
    clock.start();
    return tctx(voltageIndex) && txPositive() && delay(Hardware::Transmitter::Property::StartTime)
        && holdOpenPulse(clock, QStringLiteral("openCycle()"), voltageIndex, samples, bridgeResistance,
                         targetResistance, duration, resistance);
}

bool HiddenThread::setAllReceivers()
{
    const QSet<quint8>& receivers = Assistant::receiversHardwareIdentifiers();
    bool changed = false;
    // The 100 ms pause is spent only when rxRate() reports a changed rate; otherwise the procedure
    // goes straight on.
    return rxSet(receivers, true) && rxRate(receivers, Settings::instance()->sixtySamplesPerSecond(), changed)
        && (!changed || delay(100));
}

bool HiddenThread::closedProcedure(quint8 hub, quint16 voltageIndex)
{
    const quint8 a = m_task.aElectrode();
    const quint8 b = m_task.bElectrode();
    const quint16 samples = m_task.samples();
    const QSet<quint8>& receivers = Assistant::receiversHardwareIdentifiers();
    // Both buffers are built for the same receiver set that setAllReceivers() switches on, one
    // buffer per polarity.
    ReceiversData positive(receivers, samples);
    ReceiversData negative(receivers, samples);
    // Both relays carry the current lines and the measuring lines.
    if (!response() || !reset() || !delay(20) || !setAllReceivers() || !tctx(voltageIndex)
        || !swConfigure(hub, 0, a) || !swConfigure(hub, 0, b) || !swConfigure(hub, 1, a) || !swConfigure(hub, 1, b)
        || !swApply(hub) || !delay(20) || !testPulsePair(positive, negative, samples) || !reset() || !delay(20))
        return false;

    // Half the difference between the polarities drops an offset common to both: 10.2 and -9.8
    // give 10. The sign is dropped as well, here and for the two values below.
    const float voltage = std::fabs(halfDifference(positive, negative, OutputVoltage));
    // The voltage only decides whether the result is accepted; it does not enter the ratio.
    if (!checkOutputVoltage(QStringLiteral("run()"), voltage, voltageIndex))
        return false;
    // The current is not checked: a zero current gives the ratio it gives.
    const float potential = std::fabs(halfDifference(positive, negative, FirstInput));
    const float current = std::fabs(halfDifference(positive, negative, OutputCurrent));
    // A potential of 500 over a current of 2 gives 250. A zero current gives infinity, or NaN when
    // the potential is zero too.
    m_report.setResistance(potential / current);
    return true;
}
