/*
 * Checks a settings task and copies its values into the Settings object that other tasks read.
 * run() opens with beginRun(), lets validateTask() decide, stores the values and closes with
 * endRun(). A broken rule leaves its text through refuse(), and that text alone makes endRun()
 * emit the error in place of the report. No setter is reached before all checks have passed, so a
 * refused task leaves the old settings as they were.
 */
#include "SettingsThread.h"

#include "Hardware.h"
#include "Settings.h"
#include "ToolBoard.h"

#include <cmath>

SettingsThread::SettingsThread(const SettingsTask& task, QObject* parent)
    : TaskThread(QStringLiteral("SettingsThread"), parent)
    , m_task(task)
{
    m_report.setIdentifier(task.identifier());
}

bool SettingsThread::validateTask()
{
    namespace Limit = Hardware::Transmitter::Limit;
    constexpr int MaxSamples = Hardware::Receiver::Property::MaxSamples;
    const SettingsTask& t = m_task;

    // This comes before any value is looked at, so with the tool board on even a faultless task is
    // refused with this text.
    if (ToolBoard::on())
        return refuse(QStringLiteral("ToolBoard::on()"));
    // NaN passes every comparison and infinity is no setting: both are
    // refused by the rule of the value they stand in.
    const float coefficientOfVariation = t.coefficientOfVariation();
    // There is no upper limit here: every finite value above zero is taken.
    if (!std::isfinite(coefficientOfVariation) || coefficientOfVariation <= 0.0f)
        return refuse(QStringLiteral("coefficientOfVariation == %1, coefficientOfVariation <= 0.0f")
                          .arg(double(coefficientOfVariation)));
    const float maximumOutputPower = t.maximumOutputPower();
    // Zero is refused and MaxPower itself is allowed. Infinity would already break one of the two
    // bounds, so isfinite() matters here for NaN.
    if (!std::isfinite(maximumOutputPower) || maximumOutputPower <= 0.0f || maximumOutputPower > Limit::MaxPower)
        return refuse(QStringLiteral("maximumOutputPower == %1, maximumOutputPower <= 0.0f || "
                                     "maximumOutputPower > Hardware::Transmitter::Limit::MaxPower")
                          .arg(double(maximumOutputPower)));
    // Both counts are tested for zero before they are compared, so a zero maximum is reported as
    // such and not as a minimum that is too large.
    if (0 == t.maximumStackings())
        return refuse(QStringLiteral("0 == maximumStackings"));
    if (0 == t.minimumStackings())
        return refuse(QStringLiteral("0 == minimumStackings"));
    // Equal counts pass: 3 and 3 are accepted, while a minimum of 4 with a maximum of 3 is
    // refused.
    if (t.minimumStackings() > t.maximumStackings())
        return refuse(QStringLiteral("minimumStackings == %1, maximumStackings == %2, "
                                     "minimumStackings > maximumStackings")
                          .arg(t.minimumStackings())
                          .arg(t.maximumStackings()));
    const float outputVoltage = t.outputVoltage();
    if (!std::isfinite(outputVoltage) || outputVoltage <= 0.0f || outputVoltage > Limit::MaxVoltage)
        return refuse(QStringLiteral("outputVoltage == %1, outputVoltage <= 0.0f || "
                                     "outputVoltage > Hardware::Transmitter::Limit::MaxVoltage")
                          .arg(double(outputVoltage)));
    // Only a lower bound is kept: MinPause itself passes, and so does any longer pause.
    if (t.pauseDelay() < Hardware::Transmitter::Property::MinPause)
        return refuse(QStringLiteral("pauseDelay == %1, pauseDelay < Hardware::Transmitter::Property::MinPause")
                          .arg(t.pauseDelay()));
    // Zero is allowed for the pause, unlike for the pulse and the self-potential below, which need
    // at least one sample.
    if (t.pauseSamples() > MaxSamples)
        return refuse(QStringLiteral("pauseSamples == %1, pauseSamples > Hardware::Receiver::Property::MaxSamples")
                          .arg(t.pauseSamples()));
    if (t.pulseDelay() < Hardware::Transmitter::Property::StartTime)
        return refuse(QStringLiteral("pulseDelay == %1, pulseDelay < Hardware::Transmitter::Property::StartTime")
                          .arg(t.pulseDelay()));
    if (0 == t.pulseSamples() || t.pulseSamples() > MaxSamples)
        return refuse(QStringLiteral("pulseSamples == %1, "
                                     "0 == pulseSamples || pulseSamples > Hardware::Receiver::Property::MaxSamples")
                          .arg(t.pulseSamples()));
    if (0 == t.selfPotentialSamples() || t.selfPotentialSamples() > MaxSamples)
        return refuse(QStringLiteral("selfPotentialSamples == %1, 0 == selfPotentialSamples || "
                                     "selfPotentialSamples > Hardware::Receiver::Property::MaxSamples")
                          .arg(t.selfPotentialSamples()));
    // sixtySamplesPerSecond and tanrow have no rule here; run() stores them as they come.
    return true;
}

void SettingsThread::run()
{
    // This must precede validateTask(): it clears the error text, so a refusal made earlier would
    // be lost and endRun() would emit the report.
    beginRun();
    if (validateTask()) {
        m_report.reset();
        Settings* settings = Settings::instance();
        settings->setCoefficientOfVariation(m_task.coefficientOfVariation());
        settings->setMaximumOutputPower(m_task.maximumOutputPower());
        settings->setMaximumStackings(m_task.maximumStackings());
        settings->setMinimumStackings(m_task.minimumStackings());
        settings->setOutputVoltage(m_task.outputVoltage());
        settings->setPauseDelay(m_task.pauseDelay());
        settings->setPauseSamples(m_task.pauseSamples());
        settings->setPulseDelay(m_task.pulseDelay());
        settings->setPulseSamples(m_task.pulseSamples());
        settings->setSelfPotentialSamples(m_task.selfPotentialSamples());
        settings->setSixtySamplesPerSecond(m_task.sixtySamplesPerSecond());
        settings->setTanrow(m_task.tanrow());
    }
    // Both paths end here, so a refused task gets its closing signal too.
    endRun(&m_report);
}
