/*
 * Prepares the state that later work relies on and gathers a text summary of it. Assigned factors
 * are written to the data partition first, because readFactors() then looks there for values that
 * replace the receivers' own before it fills the shared Factors. After that the supply is checked,
 * the ROff probe sets a flag in Support, and the receivers' sample rate is switched away and back.
 * The factor, supply and ROff steps each return a piece of the summary, which goes into the report
 * at the end.
 */
#include "InitializeThread.h"

#include "Assistant.h"
#include "DataPartition.h"
#include "Factors.h"
#include "Hardware.h"
#include "ReceiverFactor.h"
#include "Settings.h"
#include "Support.h"
#include "ToolBoard.h"
#include "Translate.h"

#include <QList>

#include <algorithm>

namespace {

constexpr quint8 Hub0 = 0;
constexpr quint8 SupplyManager = Hardware::SupplyManager::Property::HardwareIdentifier;
constexpr quint8 FirstInputVoltageReceiver = Hardware::Receiver::InputVoltage::Property::HardwareIdentifiers[0];
constexpr quint16 SupplySettle = 100;
constexpr quint16 RateSettle = 100;

QString factorText(float factor)
{
    // Fixed notation with eight decimals, so 1.5 is shown as 1.50000000.
    return QStringLiteral("%1").arg(double(factor), 0, 'f', 8);
}

} // namespace

InitializeThread::InitializeThread(const InitializeTask& task, QObject* parent)
    : TaskThread(QStringLiteral("InitializeThread"), parent)
    , m_task(task)
{
    m_report.setIdentifier(task.identifier());
}

bool InitializeThread::validateTask()
{
    return true;
}

void InitializeThread::run()
{
    beginRun();
    if (validateTask()) {
        m_report.reset();
        // Not a chain: every step runs, and a later failure's text replaces
        // an earlier one's.
        maintainAssignedFactors();
        Translate::translate(m_task.locale());
        QString summary = readFactors();
        summary += checkSupply();
        summary += probeROff();
        rateGlitchWorkaround();
        m_report.setResult(summary);
    }
    endRun(&m_report);
}

void InitializeThread::maintainAssignedFactors()
{
    // Removal comes before writing, so a task that both resets and assigns keeps the factors it
    // brings. Each part remounts for itself, and with nothing to remove or write the partition is
    // not remounted at all.
    if (m_task.resetAssignedFactors()) {
        remountReadWrite();
        DataPartition::removeAssignedFactors();
        remountReadOnly();
    }
    const QMap<quint8, float>& assigned = m_task.hardwareIdentifiersAssignedFactors();
    if (assigned.isEmpty())
        return;
    remountReadWrite();
    DataPartition::makeAssignedFactorsFolder();
    // A file that cannot be written is skipped: the receiver then keeps its
    // own factor, and nothing tells the client but the missing mark.
    for (auto it = assigned.cbegin(); it != assigned.cend(); ++it)
        DataPartition::writeAssignedFactor(it.key(), it.value());
    remountReadOnly();
}

QString InitializeThread::readFactors()
{
    Factors* factors = Factors::instance();
    // Cleared first, so a receiver that cannot be read this time does not keep a factor from an
    // earlier run.
    factors->clearHardwareIdentifiersFactors();

    QList<quint8> receivers = Assistant::receiversHardwareIdentifiers().values();
    // A QSet has no fixed order; sorting lists the receivers by ascending identifier.
    std::sort(receivers.begin(), receivers.end());

    QString pieces;
    int found = 0;
    for (const quint8 receiver : receivers) {
        float factor = 0.0f;
        // An unreadable receiver gets no factor and no line, and its assigned file is not
        // consulted. It still counts in the total, so 12 read out of 14 gives "12 / 14".
        if (!readReceiverFactor(receiver, factor))
            continue;
        const QString name = Hardware::DeviceInfo::shortName(Hub0, receiver);
        // The file is read into a copy, so the receiver's own factor is still intact for the other
        // branch.
        float fileFactor = factor;
        if (overrideReceiverFactor(receiver, fileFactor)) {
            factors->addHardwareIdentifierFactor(receiver, fileFactor);
            pieces += QStringLiteral("\n%1: %2 *").arg(name, factorText(fileFactor));
        } else {
            factors->addHardwareIdentifierFactor(receiver, factor);
            pieces += QStringLiteral("\n%1: %2").arg(name, factorText(factor));
        }
        ++found;
    }
    // The count ends with a line break and each piece starts with one, which leaves an empty line
    // between them.
    return QStringLiteral("%1 / %2\n").arg(found).arg(receivers.size()) + pieces;
}

QString InitializeThread::checkSupply()
{
    if (ToolBoard::on())
        return QString();
    float external = 0.0f;
    float internal = 0.0f;
    bool circuitBreaker = false;
    bool batteryCharge = false;
    // The battery charger is off during the reading so that it does not lift
    // the internal voltage.
    if (!(hardResponse(Hub0, SupplyManager) && smCharge(Hub0, false) && delay(SupplySettle)
          && smSupplyVoltage(Hub0, external, internal, circuitBreaker, batteryCharge)
          && smCharge(Hub0, true)))
        return QString();
    // A low voltage is recorded as an error but does not end the step: the measured value still
    // goes into the summary.
    if (internal < Hardware::SupplyManager::Property::MinSupplyVoltage)
        fail(Hardware::ServerSide::Error::LowInternalSupplyVoltage(),
             QStringLiteral("run, intSupplyVoltage == %1, "
                            "intSupplyVoltage < Hardware::SupplyManager::Property::MinSupplyVoltage")
                 .arg(double(internal)));
    // The reading is in millivolts: 12345 is shown as 12.345 V.
    return QStringLiteral("\nInternal supply voltage: %1 V").arg(double(internal / 1000.0f), 0, 'f', 3);
}

QString InitializeThread::probeROff()
{
    Support* support = Support::instance();
    // Cleared before the probe, so the flag is set only by a reply received in this run.
    support->setROff(false);
    bool answered = false;
    if (softResponse(Hub0, FirstInputVoltageReceiver, answered)) {
        const quint8 commandIdentifier = newCommandIdentifier();
        if (sendCommand(Hub0, FirstInputVoltageReceiver, Hardware::Receiver::Command::ROff, commandIdentifier,
                        QByteArray(1, '\0'))) {
            // Older receivers do not know ROff: silence is an answer here.
            const QString kept = m_error;
            // The reply is matched by the command identifier just sent. On silence the error text
            // goes back to what it was before the wait, so an error recorded earlier is kept.
            if (waitMessage(Hub0, FirstInputVoltageReceiver, Hardware::Receiver::Message::ReROff, commandIdentifier,
                            Hardware::Property::SoftTimeout))
                support->setROff(true);
            else
                m_error = kept;
        }
    }
    return QStringLiteral("\n\nROff: %1").arg(support->ROff() ? QLatin1Char('+') : QLatin1Char('-'));
}

bool InitializeThread::readReceiverFactor(quint8 hardwareIdentifier, float& factor)
{
    return ReceiverFactor::read(*this, hardwareIdentifier, factor);
}

bool InitializeThread::overrideReceiverFactor(quint8 hardwareIdentifier, float& factor)
{
    return DataPartition::readAssignedFactor(hardwareIdentifier, factor);
}

void InitializeThread::remountReadWrite()
{
    DataPartition::remountReadWrite();
}

void InitializeThread::remountReadOnly()
{
    DataPartition::remountReadOnly();
}

void InitializeThread::rateGlitchWorkaround()
{
    QList<quint8> answering;
    for (const quint8 receiver : Assistant::receiversHardwareIdentifiers()) {
        bool answered = false;
        if (!softResponse(Hub0, receiver, answered))
            return;
        // Silent receivers are left out, so no rate command is sent to them below.
        if (answered)
            answering.append(receiver);
    }
    if (answering.isEmpty())
        return;
    const bool sixty = Settings::instance()->sixtySamplesPerSecond();
    // The opposite rate comes first and the configured one last: with sixty set, the passes are
    // false, then true, and the receivers end at the setting.
    for (const bool rate : {!sixty, sixty}) {
        for (const quint8 receiver : answering) {
            bool changed = false;
            if (!rxRate(receiver, rate, changed))
                return;
        }
        // One pause per pass, after all answering receivers have been given the rate, whether or
        // not it changed.
        delay(RateSettle);
    }
}
