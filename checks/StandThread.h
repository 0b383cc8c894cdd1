#pragma once

#include <QString>

#include "MeasurementThread.h"
#include "RelayMatrix.h"
#include "StandReport.h"
#include "StandTask.h"

// The test-stand checks of one switch block, always on hub 0: its relay
// matrix, the insulation between adjacent relays and the resistance through
// one relay. The stand carries the transmitter and the receivers of hub 0
// and the block under test, nothing else, and the transmitter is always
// driven directly, never through its controller.
class StandThread : public MeasurementThread
{
    Q_OBJECT

public:
    StandThread(const StandTask& task, QObject* parent);
    ~StandThread() override;

    bool validateTask() override;

protected:
    void run() override;

    // The transmitter and every receiver of hub 0 answer a ping: the
    // stand's modules, unlike the measurement base's response(), which asks
    // every module of every hub in use.
    bool standResponse();

    // Drives a positive pulse at voltageIndex and reads the output current
    // and voltage until the resistance reaches threshold or timeLimit ms
    // have passed since the start; at least one reading is made. On a
    // failed reading the transmitter is left on for the recovery.
    bool insCycle(quint16 voltageIndex, quint16 samples, float divisor, float threshold, quint16 timeLimit,
                  float& resistance);

    void insulationTest(quint8 hardwareIdentifier, quint8 firstRelay, quint8 lastRelay, quint16 time);
    void contactsTest(quint8 hardwareIdentifier, quint8 firstRelay, quint16 time, quint16 cycles);

    // The relay matrix of the block under test over rows 0 to rows - 1:
    // adjacent pairs on all rows; adjacent pairs row by row; the first and
    // last relay with one row switched off. am names the steps M and A, else
    // N and B.
    void quickTest(quint8 hardwareIdentifier, quint8 firstRelay, quint8 lastRelay, quint8 rows, quint16 time);
    void fullTest(quint8 hardwareIdentifier, quint8 firstRelay, quint8 lastRelay, quint8 rows, quint16 time);
    void multiTest(quint8 hardwareIdentifier, quint8 firstRelay, quint8 lastRelay, quint8 rows, quint16 time,
                   bool am);

private:
    // Each matrix step returns false when the test is over: a module
    // failed (the error text is set) or a reading failed (the report says
    // which).
    bool matrixSetUp(const RelayMatrix& matrix, quint8 hardwareIdentifier, quint16 time, bool askBlock,
                     bool settle);
    bool quickStep(const RelayMatrix& matrix, quint8 hardwareIdentifier, quint8 lo, quint8 rows, quint16 time,
                   const QString& direction);
    bool fullStep(const RelayMatrix& matrix, quint8 hardwareIdentifier, quint8 everyRow, quint8 added,
                  quint8 rowUnderTest, quint8 rows, quint16 time, const QString& header);
    bool multiStep(const RelayMatrix& matrix, quint8 hardwareIdentifier, quint8 firstRelay, quint8 lastRelay,
                   quint8 rowOff, quint8 rows, quint16 time, const QString& header);
    bool measure(const RelayMatrix& matrix, quint8 hardwareIdentifier, quint16 time, const QSet<quint8>& reaching,
                 const QString& header);
    void matrixPassed();
    static void setNote(quint8 a, quint8 b);

    bool insulationPair(quint8 hardwareIdentifier, quint8 relay, quint16 time, float& resistance);
    QString insulationLine(quint8 relay, float resistance) const;
    bool contactsSetUp(quint8 hardwareIdentifier);
    bool contactReading(quint8 hardwareIdentifier, quint8 relay, quint16 time, float& resistance);

    StandTask m_task;
    StandReport m_report;
    const QString m_okText;
    const QString m_failText;

    const quint16 m_contactVoltageIndex;
    const quint16 m_insulationVoltageIndex;
    const quint16 m_insulationSamples;
    const float m_currentDivisor;
    const float m_insulationThreshold;
    const quint16 m_insulationTimeLimit;
};
