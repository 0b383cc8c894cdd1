/*
 * Runs one stand task on its own thread: run() validates the task, hands it to one of five tests
 * and passes the shared m_report to endRun(). The tests chain their bus calls with &&, so the
 * first call that fails stops the rest and the test returns early. The three matrix tests share a
 * path: matrixSetUp() once, then for each step the relays are configured and measure() applies
 * them, takes a shot, resets the block and judges the rows, and matrixPassed() closes a full run.
 * The insulation and contact tests instead derive a resistance from the output current and voltage
 * receivers.
 */
#include "StandThread.h"

#include <QElapsedTimer>
#include <QSet>

#include <cmath>
#include <limits>

#include "Assistant.h"
#include "Bytes.h"
#include "Functions.h"
#include "Hardware.h"
#include "HubElectrode.h"
#include "NoteBook.h"
#include "ReceiversData.h"

namespace {

constexpr quint8 OutputCurrent = Hardware::Receiver::OutputCurrent::Property::HardwareIdentifier;
constexpr quint8 OutputVoltage = Hardware::Receiver::OutputVoltage::Property::HardwareIdentifier;

// A range check on the test codes, so it depends on their order in StandTask: a code placed
// between these two bounds also gets the row and relay checks of validateTask().
bool isMatrixOrInsulationTest(int test)
{
    return test >= StandTask::QuickTest && test <= StandTask::InsulationTest;
}

} // namespace

// The insulation threshold is in ohms, since insulationLine() divides by 1000000 to print megohms:
// 1.0e9 asks for 1000 MOhm between neighbouring relays. The time limit is in milliseconds.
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
    // beginRun() and endRun() frame every run, including one whose task is refused. A test that
    // breaks off simply returns, so endRun() is still reached.
    beginRun();
    if (validateTask()) {
        m_report.reset();
        const StandTask& t = m_task;
        switch (t.test()) {
        case StandTask::QuickTest:
            quickTest(t.hardwareIdentifier(), t.firstRelay(), t.lastRelay(), t.rows(), t.time());
            break;
        case StandTask::FullTest:
            fullTest(t.hardwareIdentifier(), t.firstRelay(), t.lastRelay(), t.rows(), t.time());
            break;
        case StandTask::MultiTest:
            multiTest(t.hardwareIdentifier(), t.firstRelay(), t.lastRelay(), t.rows(), t.time(), t.am());
            break;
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
    // time is the wait after switching in each of the tests, so zero would take the shot with no
    // settling time at all.
    if (t.time() == 0)
        return refuse(QStringLiteral("time == %1").arg(t.time()));
    // With one row the matrix has no row receiver, so failureLines() would find nothing to fail
    // and a matrix test would pass unmeasured.
    if (isMatrixOrInsulationTest(test) && t.rows() < 2)
        return refuse(QStringLiteral("rows == %1, rows < 2").arg(t.rows()));
    // Equal relays form no pair: the pair loops of the quick and full test would not run once and
    // the test would go straight to matrixPassed().
    if (isMatrixOrInsulationTest(test) && t.firstRelay() >= t.lastRelay())
        return refuse(QStringLiteral("firstRelay == %1, lastRelay == %2, firstRelay >= lastRelay")
                          .arg(t.firstRelay())
                          .arg(t.lastRelay()));
    // With no cycle the contact test would report ok without having taken a reading.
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

bool StandThread::standResponse()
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

bool StandThread::insCycle(quint16 voltageIndex, quint16 samples, float divisor, float threshold,
                           quint16 timeLimit, float& resistance)
{
    QElapsedTimer clock;
    // Started before the transmitter is set, so the time limit also covers setting the voltage and
    // the transmitter's start time, not just the readings.
    clock.start();
    bool changed = false;
    return txSet(voltageIndex, changed) && (!changed || delay(10)) && txPositive()
        && delay(Hardware::Transmitter::Property::StartTime)
        && holdOpenPulse(clock, QStringLiteral("insCycle()"), voltageIndex, samples, divisor, threshold, timeLimit,
                         resistance);
}

void StandThread::insulationTest(quint8 hardwareIdentifier, quint8 firstRelay, quint8 lastRelay, quint16 time)
{
    // The block is reset and given time to settle before the first pair, so no relay left over
    // from earlier switching lies in parallel with it.
    if (!standResponse() || !swReset(0, hardwareIdentifier) || !delay(time) || !setOutputReceivers())
        return;

    QString text;
    float minimum = std::numeric_limits<float>::max();
    // lastRelay is the upper relay of the last pair: relays 1 to 4 give the pairs 1 - 2, 2 - 3 and
    // 3 - 4. A pair that cannot be measured ends the test, and the lines gathered so far are
    // dropped.
    for (int relay = firstRelay; relay < lastRelay; ++relay) {
        float resistance = 0.0f;
        if (!insulationPair(hardwareIdentifier, quint8(relay), time, resistance))
            return;
        text += insulationLine(quint8(relay), resistance);
        if (!(resistance > minimum))
            minimum = resistance;
    }
    // The weakest pair decides: 2.0e9, 5.0e8 and 3.0e9 leave a minimum of 5.0e8, below 1.0e9, so
    // the test fails. The verdict is put in front of the text because it is known only after the
    // last pair.
    const bool ok = minimum >= m_insulationThreshold;
    text.prepend(ok ? m_okText : m_failText);
    m_report.setOk(ok);
    m_report.setText(text);
}

// Joins both relays on row 0 and measures between them. The first cycle has threshold 0 and time
// limit 0, so it makes a single reading. With a divisor of 9500 the bound for going on is 10450: a
// reading of 8000 stands as the result, while 50000 leads to the second cycle, which overwrites
// it. The negated comparison also keeps NaN from the high voltage. The closing reset and wait open
// the pair before the next one is joined.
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
    // Caps the printed number only, the verdict uses the uncapped resistance: 2.5e9 prints as
    // 2500.000, and 3.0e10 as 9999.999.
    const float megohm = resistance > 1.0e10f ? 9999.999f : resistance / 1000000;
    return QStringLiteral("\n%1 - %2: %3 %4 [%5]")
        .arg(relay, 2)
        .arg(relay + 1, 2)
        .arg(double(megohm), 12, 'f', 3)
        .arg(tr("MOhm"), resistance < m_insulationThreshold ? m_failText : m_okText);
}

void StandThread::contactsTest(quint8 hardwareIdentifier, quint8 firstRelay, quint16 time, quint16 cycles)
{
    // The voltage is set once here and holds for all cycles, so nothing inside the loop may change
    // it.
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
            // Written after each cycle, so a run that breaks off still holds the largest value up
            // to its last complete cycle: 0.12, 0.30 and 0.25 leave 0.30.
            m_report.setResistance(maximum);
        }
    }
    // The resistance is not compared with a limit here, so ok says nothing about the contact; the
    // value itself is the result.
    m_report.setOk(true);
}

bool StandThread::contactsSetUp(quint8 hardwareIdentifier)
{
    bool changed = false;
    return standResponse() && setOutputReceivers() && swReset(0, hardwareIdentifier)
        && txSet(m_contactVoltageIndex, changed) && (!changed || delay(10));
}

bool StandThread::contactReading(quint8 hardwareIdentifier, quint8 relay, quint16 time, float& resistance)
{
    // One sample from each of the two output receivers. The relay is closed and opened again
    // within a single call, so repeated cycles measure separate closings of the contact rather
    // than one lasting one.
    ReceiversData data(Assistant::outputCurrentVoltageReceiversHardwareIdentifiers(), 1);
    if (!swConfigure(0, hardwareIdentifier, 0, relay) || !swApply(0, hardwareIdentifier) || !delay(time)
        || !positiveShot(data, 1) || !swReset(0, hardwareIdentifier) || !delay(20))
        return false;
    // The absolute value drops the sign of the two readings. Zero current under a voltage gives
    // infinity, which the caller keeps as the largest value, and zero over zero gives NaN.
    resistance = std::fabs(Functions::average(data.receiverData(OutputVoltage))
                           / Functions::average(data.receiverData(OutputCurrent)));
    return true;
}

// Brings the stand to the state that the steps of a matrix test start from: receivers prepared,
// block reset, test voltage set. The voltage is not set again by the steps. askBlock adds a ping
// of the switch block, which standResponse() leaves out, and settle adds the wait after the reset;
// the quick test asks for both, the full test for neither, the multi test for the wait only.
bool StandThread::matrixSetUp(const RelayMatrix& matrix, quint8 hardwareIdentifier, quint16 time, bool askBlock,
                              bool settle)
{
    bool changed = false;
    return standResponse() && (!askBlock || hardResponse(0, hardwareIdentifier)) && matrix.prepareReceivers(*this)
        && swReset(0, hardwareIdentifier) && (!settle || delay(time))
        && txSet(RelayMatrix::TestVoltageIndex, changed) && (!changed || delay(10));
}

// Expects the relays of the step to be configured but not yet applied. reaching names the
// receivers whose rows must carry the test voltage.
bool StandThread::measure(const RelayMatrix& matrix, quint8 hardwareIdentifier, quint16 time,
                          const QSet<quint8>& reaching, const QString& header)
{
    // A fresh buffer for each step, so no sample of an earlier step can enter the verdict. The
    // reset comes before the judging, which leaves the block open after a failed reading as well
    // and gives the next step a clean start.
    ReceiversData data(matrix.rowReceivers(), 1);
    if (!swApply(0, hardwareIdentifier) || !delay(time) || !positiveShot(data, 1) || !swReset(0, hardwareIdentifier)
        || !delay(time))
        return false;
    const QString failure =
        matrix.failureLines(data, reaching, {tr("Row"), tr("Input voltage"), tr("mV"), m_okText, m_failText});
    if (failure.isEmpty())
        return true;
    m_report.setOk(false);
    // The header has no trailing line feed because each receiver line begins with one.
    m_report.setText(header + failure);
    return false;
}

void StandThread::matrixPassed()
{
    // Reached only after every step has returned true, since measure() writes the report just for
    // a failed reading and leaves a good one unrecorded.
    m_report.setOk(true);
    m_report.setText(m_okText);
}

void StandThread::setNote(quint8 a, quint8 b)
{
    // Set before the relays of a pair are configured, so the note names the pair about to be
    // measured.
    NoteBook::instance()->setNote(
        QStringLiteral("A - B: %1 - %2").arg(HubElectrode(0, a).toString(false), HubElectrode(0, b).toString(false)));
}

void StandThread::quickTest(quint8 hardwareIdentifier, quint8 firstRelay, quint8 lastRelay, quint8 rows,
                            quint16 time)
{
    const RelayMatrix matrix(rows);
    if (!matrixSetUp(matrix, hardwareIdentifier, time, true, true))
        return;
    // For relays 1 to 4 this takes the pairs 1 - 2, 2 - 3, 3 - 4, and the loop after it takes 3 -
    // 4, 2 - 3, 1 - 2. Both loops hand over the lower relay, so they differ in order and in the
    // direction named on failure.
    for (int lo = firstRelay; lo < lastRelay; ++lo)
        if (!quickStep(matrix, hardwareIdentifier, quint8(lo), rows, time, tr("forward")))
            return;
    for (int hi = lastRelay; hi > firstRelay; --hi)
        if (!quickStep(matrix, hardwareIdentifier, quint8(hi - 1), rows, time, tr("backward")))
            return;
    matrixPassed();
}

bool StandThread::quickStep(const RelayMatrix& matrix, quint8 hardwareIdentifier, quint8 lo, quint8 rows,
                            quint16 time, const QString& direction)
{
    const quint8 hi = quint8(lo + 1);
    setNote(lo, hi);
    // Starts at row 0, which has no receiver but carries the current; without it no row would see
    // the voltage.
    for (quint8 row = 0; row < rows; ++row)
        if (!swConfigure(0, hardwareIdentifier, row, lo) || !swConfigure(0, hardwareIdentifier, row, hi))
            return false;
    const QString header = QStringLiteral("%1\n%2: %3\n%4: %5 - %6")
                               .arg(m_failText, tr("Direction"), direction, tr("Relays"))
                               .arg(lo)
                               .arg(hi);
    // Both relays lie on every row, so every row receiver has to reach the threshold.
    return measure(matrix, hardwareIdentifier, time, matrix.rowReceivers(), header);
}

void StandThread::fullTest(quint8 hardwareIdentifier, quint8 firstRelay, quint8 lastRelay, quint8 rows,
                           quint16 time)
{
    const RelayMatrix matrix(rows);
    if (!matrixSetUp(matrix, hardwareIdentifier, time, false, false))
        return;
    // Forward the lower relay of the pair is on every row, backward the
    // upper one; the other joins row 0 and the row under test.
    for (int pass = 0; pass < 2; ++pass) {
        const bool forward = pass == 0;
        // Each pair takes one shot per row in both directions: relays 1 to 4 on 8 rows make 3 * 8
        // * 2 = 48 shots.
        const int pairs = lastRelay - firstRelay;
        for (int k = 0; k < pairs; ++k) {
            // With relays 1 to 4 the forward pass gives 1, 2, 3 and the backward pass 3, 2, 1.
            const quint8 lo = quint8(forward ? firstRelay + k : lastRelay - 1 - k);
            const quint8 hi = quint8(lo + 1);
            setNote(lo, hi);
            for (quint8 row = 0; row < rows; ++row) {
                const QString header = QStringLiteral("%1\n%2: %3\n%4: %5 - %6\n%7: %8")
                                           .arg(m_failText, tr("Direction"), forward ? tr("forward") : tr("backward"),
                                                tr("Relays"))
                                           .arg(lo)
                                           .arg(hi)
                                           .arg(tr("Row"))
                                           .arg(row);
                if (!fullStep(matrix, hardwareIdentifier, forward ? lo : hi, forward ? hi : lo, row, rows, time,
                              header))
                    return;
            }
        }
    }
    matrixPassed();
}

// The voltage gets through only where both relays meet. With rows 0 to 3 and row 3 under test,
// everyRow lies on all four rows and added on rows 0 and 3, so the receiver of row 3 must reach
// the threshold and those of rows 1 and 2 must stay below it. A reading on one of these points to
// a relay closed in the wrong row.
bool StandThread::fullStep(const RelayMatrix& matrix, quint8 hardwareIdentifier, quint8 everyRow, quint8 added,
                           quint8 rowUnderTest, quint8 rows, quint16 time, const QString& header)
{
    for (quint8 row = 0; row < rows; ++row)
        if (!swConfigure(0, hardwareIdentifier, row, everyRow))
            return false;
    if (!swConfigure(0, hardwareIdentifier, 0, added) || !swConfigure(0, hardwareIdentifier, rowUnderTest, added))
        return false;
    // Row 0 carries the current only: with it under test no row may see it.
    QSet<quint8> reaching;
    if (rowUnderTest > 0)
        reaching.insert(RelayMatrix::rowReceiver(rowUnderTest));
    return measure(matrix, hardwareIdentifier, time, reaching, header);
}

void StandThread::multiTest(quint8 hardwareIdentifier, quint8 firstRelay, quint8 lastRelay, quint8 rows,
                            quint16 time, bool am)
{
    const RelayMatrix matrix(rows);
    if (!matrixSetUp(matrix, hardwareIdentifier, time, false, true))
        return;
    setNote(firstRelay, lastRelay);
    const QString rowStep = am ? QStringLiteral("M") : QStringLiteral("N");
    // Rows with a receiver are switched off first, one per step; with 4 rows the steps take out
    // row 1, 2, 3 and finally row 0.
    for (quint8 row = 1; row < rows; ++row) {
        const QString header =
            QStringLiteral("%1\n%2: %3\n%4: %5").arg(m_failText, tr("Row")).arg(row).arg(tr("Step"), rowStep);
        if (!multiStep(matrix, hardwareIdentifier, firstRelay, lastRelay, row, rows, time, header))
            return;
    }
    // Row 0 has its own step and a header without a row number, as it is the current path and not
    // a watched row.
    const QString header = QStringLiteral("%1\n%2: %3")
                               .arg(m_failText, tr("Step"), am ? QStringLiteral("A") : QStringLiteral("B"));
    if (!multiStep(matrix, hardwareIdentifier, firstRelay, lastRelay, 0, rows, time, header))
        return;
    matrixPassed();
}

bool StandThread::multiStep(const RelayMatrix& matrix, quint8 hardwareIdentifier, quint8 firstRelay,
                            quint8 lastRelay, quint8 rowOff, quint8 rows, quint16 time, const QString& header)
{
    for (quint8 row = 0; row < rows; ++row) {
        if (!swConfigure(0, hardwareIdentifier, row, firstRelay) || !swConfigure(0, hardwareIdentifier, row, lastRelay))
            return false;
        // Follows the two swConfigure() calls of the same row and still comes before the swApply()
        // in measure(), so the row is off when the shot is taken.
        if (row == rowOff && !swOff(0, hardwareIdentifier, row))
            return false;
    }
    // The switched-off row goes dark; with row 0 off no current flows and
    // every row does.
    QSet<quint8> reaching;
    if (rowOff > 0) {
        // A copy, so removing a receiver leaves the set inside matrix whole for the next step.
        // With 4 rows and row 2 off, the receivers of rows 1 and 3 remain in it and that of row 2
        // must stay below the threshold.
        reaching = matrix.rowReceivers();
        reaching.remove(RelayMatrix::rowReceiver(rowOff));
    }
    return measure(matrix, hardwareIdentifier, time, reaching, header);
}
