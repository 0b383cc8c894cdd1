#include "StandThread.h"

#include <QElapsedTimer>
#include <QSet>

#include <cmath>
#include <limits>

#include "Assistant.h"
#include "Bytes.h"
#include "Functions.h"
#include "Hardware.h"
#include "ReceiversData.h"
#include "Settings.h"

namespace {

constexpr quint8 OutputCurrent = Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier;
constexpr quint8 OutputVoltage = Hardware::Receiver::OutputVoltage::Property::HardwareIdentifier;

bool isMatrixOrInsulationTest(int test)
{
    return test >= StandTask::QuickTest && test <= StandTask::InsulationTest;
}

} // namespace

StandThread::StandThread(const StandTask& task, QObject* parent)
    : MeasurementThread(QStringLiteral("StandThread"), parent)
    , m_task(task)
    , m_okText(QStringLiteral("OK"))
    , m_failText(tr("FAIL"))
    , m_contactVoltageIndex(42)
    , m_insulationVoltageIndex(1637)
    , m_insulationSamples(10)
    , m_currentDivisor(9500.0f)
    , m_insulationThreshold(1.0e9f)
    , m_insulationTimeLimit(1000)
{
    m_report.setOk(false);
    m_report.setText(QString());
    m_report.setResistance(0.0f);
    m_report.setIdentifier(m_task.identifier());
}

StandThread::~StandThread() = default;

void StandThread::run()
{
    beginRun();
    if (validateTask()) {
        m_report.reset();
        const StandTask& t = m_task;
        switch (t.test()) {
        case StandTask::InsulationTest:
            insulationTest(t.hardwareIdentifier(), t.firstRelay(), t.lastRelay(), t.time());
            break;
        case StandTask::ContactsTest:
            contactsTest(t.hardwareIdentifier(), t.firstRelay(), t.time(), t.cycles());
            break;
        default:
            break;
        }
    }
    endRun(&m_report);
}

bool StandThread::validateTask()
{
    const StandTask& t = m_task;
    const int test = t.test();
    if (t.time() == 0)
        return refuse(QStringLiteral("time == %1").arg(t.time()));
    if (isMatrixOrInsulationTest(test) && t.rows() < 2)
        return refuse(QStringLiteral("rows == %1, rows < 2").arg(t.rows()));
    if (isMatrixOrInsulationTest(test) && t.firstRelay() >= t.lastRelay())
        return refuse(QStringLiteral("firstRelay == %1, lastRelay == %2, firstRelay >= lastRelay")
                          .arg(t.firstRelay())
                          .arg(t.lastRelay()));
    if (test == StandTask::ContactsTest && t.cycles() == 0)
        return refuse(QStringLiteral("cycles == 0"));
    if (test < StandTask::QuickTest || test > StandTask::ContactsTest)
        return refuse(QStringLiteral("test == %1").arg(test));
    // Switch commands to anything but a switch block would reach other
    // modules (255 is every receiver), and a block has no row beyond its
    // eighth, nor a row receiver for it.
    if (!Assistant::validateSwitchHardwareIdentifier(t.hardwareIdentifier()))
        return refuse(QStringLiteral("hardwareIdentifier == 0x%1, "
                                     "!Assistant::validateSwitchHardwareIdentifier(hardwareIdentifier)")
                          .arg(Bytes::hex(t.hardwareIdentifier(), 2)));
    if (isMatrixOrInsulationTest(test) && t.rows() > Hardware::Switch::Property::Rows)
        return refuse(QStringLiteral("rows == %1, rows > Hardware::Switch::Property::Rows").arg(t.rows()));
    return true;
}

bool StandThread::response()
{
    // Built once, also when two threads ask first together; read-only after.
    static const QSet<quint8> hardwareIdentifiers = [] {
        QSet<quint8> identifiers{Hardware::Transmitter::Property::HardwareIdentifier};
        identifiers.unite(Assistant::outputCurrentVoltageReceiversHardwareIdentifiers());
        identifiers.unite(Assistant::inputVoltageReceiversHardwareIdentifiers());
        return identifiers;
    }();
    return hardResponse(0, hardwareIdentifiers);
}

bool StandThread::setOutputReceivers()
{
    const QSet<quint8>& outputs = Assistant::outputCurrentVoltageReceiversHardwareIdentifiers();
    bool changed = false;
    return rxSet(Assistant::inputVoltageReceiversHardwareIdentifiers(), false) && rxSet(outputs, true)
        && rxRate(outputs, Settings::instance()->sixtySamplesPerSecond(), changed) && (!changed || delay(100));
}

bool StandThread::insCycle(quint16 voltageIndex, quint16 samples, float divisor, float threshold,
                           quint16 timeLimit, float& resistance)
{
    QElapsedTimer clock;
    clock.start();
    bool changed = false;
    if (!txSet(voltageIndex, changed) || (changed && !delay(10)) || !txPositive()
        || !delay(Hardware::Transmitter::Property::StartTime))
        return false;

    const quint16 timeout = Assistant::measurementTimeout(samples);
    const float minimum = Assistant::voltageIndexToVoltage(voltageIndex) * 0.5f;
    for (;;) {
        ReceiversData data(Assistant::outputCurrentVoltageReceiversHardwareIdentifiers(), samples);
        if (!rxStart(samples) || !rxGet(data, timeout, true))
            return false;
        const float current = std::fabs(Functions::average(data.receiverData(OutputCurrent))) * 0.5f / divisor;
        const float voltage = std::fabs(Functions::average(data.receiverData(OutputVoltage)));
        if (voltage < minimum)
            return fail(Hardware::ServerSide::Error::TransmitterDoesNotWork(),
                        QStringLiteral("insCycle(), outputVoltage == %1, outputVoltage < "
                                       "Assistant::voltageIndexToVoltage(voltageIndex) / 2.0f")
                            .arg(double(voltage), 0, 'f', 3));
        resistance = voltage / current;
        if (resistance >= threshold || clock.elapsed() >= timeLimit)
            break;
    }
    return txStop() && txDischarge() && delay(20);
}

void StandThread::insulationTest(quint8 hardwareIdentifier, quint8 firstRelay, quint8 lastRelay, quint16 time)
{
    if (!response() || !swReset(0, hardwareIdentifier) || !delay(time) || !setOutputReceivers())
        return;

    QString text;
    float minimum = std::numeric_limits<float>::max();
    for (int relay = firstRelay; relay < lastRelay; ++relay) {
        float resistance = 0.0f;
        if (!insulationPair(hardwareIdentifier, quint8(relay), time, resistance))
            return;
        text += insulationLine(quint8(relay), resistance);
        if (!(resistance > minimum))
            minimum = resistance;
    }
    const bool ok = minimum >= m_insulationThreshold;
    text.prepend(ok ? m_okText : m_failText);
    m_report.setOk(ok);
    m_report.setText(text);
}

bool StandThread::insulationPair(quint8 hardwareIdentifier, quint8 relay, quint16 time, float& resistance)
{
    // A pair that already conducts at the lowest voltage is judged on that
    // reading; only a promising one gets the high voltage.
    return swConfigure(0, hardwareIdentifier, 0, relay) && swConfigure(0, hardwareIdentifier, 0, quint8(relay + 1))
        && swApply(0, hardwareIdentifier) && delay(time)
        && insCycle(Hardware::Transmitter::Property::MinVoltageIndex, m_insulationSamples, m_currentDivisor, 0.0f, 0,
                    resistance)
        && (!(resistance > m_currentDivisor * 1.1f)
            || insCycle(m_insulationVoltageIndex, m_insulationSamples, m_currentDivisor, m_insulationThreshold,
                        m_insulationTimeLimit, resistance))
        && swReset(0, hardwareIdentifier) && delay(time);
}

QString StandThread::insulationLine(quint8 relay, float resistance) const
{
    const float megohm = resistance > 1.0e10f ? 9999.999f : resistance / 1000000;
    return QStringLiteral("\n%1 - %2: %3 %4 [%5]")
        .arg(relay, 2)
        .arg(relay + 1, 2)
        .arg(double(megohm), 12, 'f', 3)
        .arg(tr("MOhm"), resistance < m_insulationThreshold ? m_failText : m_okText);
}

void StandThread::contactsTest(quint8 hardwareIdentifier, quint8 firstRelay, quint16 time, quint16 cycles)
{
    if (contactsSetUp(hardwareIdentifier)) {
        float maximum = 0.0f;
        for (quint16 cycle = 0; cycle < cycles; ++cycle) {
            float resistance = 0.0f;
            if (!contactReading(hardwareIdentifier, firstRelay, time, resistance))
                break;
            // A reading without current and voltage (NaN) must show, and
            // stay shown, rather than vanish behind a later maximum.
            if (!std::isnan(maximum) && !(resistance < maximum))
                maximum = resistance;
            m_report.setResistance(maximum);
        }
    }
    m_report.setOk(true);
}

bool StandThread::contactsSetUp(quint8 hardwareIdentifier)
{
    bool changed = false;
    return response() && setOutputReceivers() && swReset(0, hardwareIdentifier)
        && txSet(m_contactVoltageIndex, changed) && (!changed || delay(10));
}

bool StandThread::contactReading(quint8 hardwareIdentifier, quint8 relay, quint16 time, float& resistance)
{
    ReceiversData data(Assistant::outputCurrentVoltageReceiversHardwareIdentifiers(), 1);
    if (!swConfigure(0, hardwareIdentifier, 0, relay) || !swApply(0, hardwareIdentifier) || !delay(time)
        || !positiveShot(data, 1) || !swReset(0, hardwareIdentifier) || !delay(20))
        return false;
    resistance = std::fabs(Functions::average(data.receiverData(OutputVoltage))
                           / Functions::average(data.receiverData(OutputCurrent)));
    return true;
}
