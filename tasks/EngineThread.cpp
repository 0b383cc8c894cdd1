/*
 * Drives the transmitter directly or loads the receivers' factors, one of five actions picked by
 * the task's ex value. validateTask() admits the value, run() dispatches on it, and the
 * transmitter actions are chains joined with && in which the first failure skips the rest. The
 * chains' results are discarded, so run() gets to endRun() in either case.
 */
#include "EngineThread.h"

#include "Assistant.h"
#include "Factors.h"
#include "Hardware.h"
#include "ReceiverFactor.h"

#include <QList>

#include <algorithm>

namespace {

// The transmitter needs this long to reach the set voltage; the task answers
// only after it.
constexpr quint16 RampUp = 11000;
constexpr quint16 StopSettle = 100;
constexpr quint16 ToggleSettle = 200;

} // namespace

EngineThread::EngineThread(const EngineTask& task, QObject* parent)
    : TaskThread(QStringLiteral("EngineThread"), parent)
    , m_task(task)
{
    m_report.setIdentifier(task.identifier());
}

bool EngineThread::validateTask()
{
    switch (m_task.ex()) {
    case EngineTask::RxInitialize:
    case EngineTask::TxStop:
    case EngineTask::TxToggle:
        return true;
    case EngineTask::TxPositive:
    case EngineTask::TxNegative:
        // Only these two use the index, so a task with another ex may carry any value.
        if (!Assistant::validateVoltageIndex(m_task.voltageIndex()))
            return refuse(QStringLiteral("ex == %1, voltageIndex == %2, !Assistant::validateVoltageIndex(voltageIndex)")
                              .arg(qint32(m_task.ex()))
                              .arg(m_task.voltageIndex()));
        return true;
    }
    // Reached only when ex matches none of the five cases.
    return refuse(QStringLiteral("ex == %1").arg(qint32(m_task.ex())));
}

void EngineThread::run()
{
    delay(5);
    m_error.clear();
    if (validateTask()) {
        m_report.reset();
        switch (m_task.ex()) {
        case EngineTask::RxInitialize:
            makeRxInitialize();
            break;
        case EngineTask::TxPositive:
            makeTxPositive(m_task.voltageIndex());
            break;
        case EngineTask::TxNegative:
            makeTxNegative(m_task.voltageIndex());
            break;
        case EngineTask::TxStop:
            makeTxStop();
            break;
        case EngineTask::TxToggle:
            makeTxToggle();
            break;
        }
    }
    endRun(&m_report);
}

void EngineThread::makeRxInitialize()
{
    QList<quint8> receivers = Assistant::receiversHardwareIdentifiers().values();
    // Queried in ascending order, whatever order the container gives.
    std::sort(receivers.begin(), receivers.end());
    // A silent receiver keeps the factor it had; a failed query leaves its
    // text, and the other receivers are still read.
    for (const quint8 receiver : receivers) {
        float factor = 0.0f;
        if (readReceiverFactor(receiver, factor))
            Factors::instance()->addHardwareIdentifierFactor(receiver, factor);
    }
}

void EngineThread::makeTxPositive(quint16 voltageIndex)
{
    // The ramp is waited for only if everything before it succeeded; the action itself does not
    // switch the transmitter off again.
    switchOn(true, voltageIndex) && delay(RampUp);
}

void EngineThread::makeTxNegative(quint16 voltageIndex)
{
    switchOn(false, voltageIndex) && delay(RampUp);
}

void EngineThread::makeTxStop()
{
    txStop() && txDischarge() && delay(StopSettle);
}

void EngineThread::makeTxToggle()
{
    // Only the two indices matter here, not whether they changed.
    bool changed = false;
    // Goes to index 0 and then to the highest one, which stays set at the end. Each wait runs even
    // when the index did not change.
    txSet(0, changed) && delay(ToggleSettle) && txSet(Hardware::Transmitter::Property::MaxVoltageIndex, changed)
        && delay(ToggleSettle);
}

bool EngineThread::readReceiverFactor(quint8 hardwareIdentifier, float& factor)
{
    return ReceiverFactor::read(*this, hardwareIdentifier, factor);
}

bool EngineThread::switchOn(bool positive, quint16 voltageIndex)
{
    bool changed = false;
    // The transmitter is stopped and discharged before the index is touched; the polarity comes
    // last, so the output starts with the index already set.
    return txStop() && txDischarge() && delay(20) && txSet(voltageIndex, changed) && (!changed || delay(10))
        && (positive ? txPositive() : txNegative());
}
