/*
 * Runs engine tasks against a simulated instrument and checks the frames sent, the final report or
 * error, and the shared state left behind. A test builds a task with engineTask and hands it to
 * runEngine, which joins instrument, bus harness and thread; it then reads the returned TaskRun
 * and the instrument's own log. NoteBook, ShortCircuit and Factors are shared by the whole
 * process, so init resets the first two before each row, and the factor test clears the third
 * itself. The _data slots fill the tables whose rows Qt Test passes to the slot of the same name.
 */
#include <QtTest>

#include <limits>

#include "Assistant.h"
#include "BusHarness.h"
#include "EngineReport.h"
#include "EngineTask.h"
#include "EngineThread.h"
#include "Factors.h"
#include "Hardware.h"
#include "LossyInstrument.h"
#include "NoteBook.h"
#include "ShortCircuit.h"
#include "TaskFromFields.h"
#include "TaskRun.h"

using IdList = QList<int>;
// Qt Test keeps table values through Qt's meta-type system, so the type of a column has to be
// known there.
Q_DECLARE_METATYPE(IdList)

namespace {

constexpr quint32 Identifier = 91;
constexpr quint8 Transmitter = Hardware::Transmitter::Property::HardwareIdentifier;

// The fixed identifier lets validation recognise a report as the one belonging to this task.
EngineTask engineTask(qint32 ex, quint16 voltageIndex)
{
    return taskFromFields<EngineTask>(Identifier, ex, voltageIndex);
}

// Harness and thread live just for this call, while the instrument belongs to the caller, so its
// frame log, clock and transmitter state can still be read once the run is over.
TaskRun runEngine(SimulatedInstrument& instrument, const EngineTask& task)
{
    BusHarness harness(&instrument);
    EngineThread thread(task, nullptr);
    return TaskRun::run(harness, thread);
}

// "frame identifier:code and data", without the command identifier.
QStringList chain(const QList<QCanBusFrame>& frames)
{
    QStringList lines;
    for (const QCanBusFrame& frame : frames) {
        QByteArray payload = frame.payload();
        // Byte 1 is cut out before the hex conversion: the bytes 20 xx 00 33 in a frame with
        // identifier 1 become "1:200033", where 0x0033 is index 51.
        payload.remove(1, 1);
        lines.append(QStringLiteral("%1:%2").arg(frame.frameId()).arg(QString::fromLatin1(payload.toHex())));
    }
    return lines;
}

double stampMs(const QCanBusFrame& frame)
{
    // Both parts are needed, as the microseconds restart with the seconds: 2 s and 500 us give
    // 2000.5 ms.
    const QCanBusFrame::TimeStamp stamp = frame.timeStamp();
    return (double(stamp.seconds()) * 1000000.0 + double(stamp.microSeconds())) / 1000.0;
}

// A receiver's factor as the simulator holds it, distinct per receiver.
float simulatedFactor(quint8 receiver)
{
    return 0.001f * float(receiver);
}

} // namespace

class EngineThreadTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        NoteBook::instance()->clear();
        // Starting from true makes the false expected by the negative and toggle rows of
        // frameChain proof of a change. The true expected by its other rows does not tell a flag
        // left alone from one set again.
        ShortCircuit::instance()->setShortCircuit(true);
    }

    void validation_data()
    {
        QTest::addColumn<qint32>("ex");
        QTest::addColumn<int>("voltageIndex");
        QTest::addColumn<QString>("diagnostic"); // empty: accepted

        const QString index
            = QStringLiteral("EngineThread::validateTask, ex == %1, voltageIndex == %2, "
                             "!Assistant::validateVoltageIndex(voltageIndex)");
        QTest::newRow("positive above 2047") << 1 << 2048 << index.arg(1).arg(2048);
        // 65535 is the largest value the task's quint16 can carry, so this row reaches the top of
        // the range without wrapping round.
        QTest::newRow("negative at 65535") << 2 << 65535 << index.arg(2).arg(65535);
        // For ex 0, 3 and 4 the index is above 2047 and the task must still be accepted: the limit
        // applies to the two values of ex that switch the output on.
        QTest::newRow("factors, index not looked at") << 0 << 65535 << QString();
        QTest::newRow("stop, index not looked at") << 3 << 5000 << QString();
        QTest::newRow("toggle, index not looked at") << 4 << 5000 << QString();
        QTest::newRow("ex 5") << 5 << 0 << QStringLiteral("EngineThread::validateTask, ex == 5");
        QTest::newRow("ex -1") << -1 << 0 << QStringLiteral("EngineThread::validateTask, ex == -1");
        QTest::newRow("lowest ex") << std::numeric_limits<qint32>::min() << 100
                                   << QStringLiteral("EngineThread::validateTask, ex == -2147483648");
    }

    void validation()
    {
        QFETCH(qint32, ex);
        QFETCH(int, voltageIndex);
        QFETCH(QString, diagnostic);

        SimulatedInstrument instrument;
        const TaskRun result = runEngine(instrument, engineTask(ex, quint16(voltageIndex)));
        QVERIFY(result.ended);
        // One final signal is due on either path, whether the task was carried out or refused.
        QCOMPARE(result.finalSignals, 1);
        if (diagnostic.isEmpty()) {
            QVERIFY2(result.reported, qPrintable(result.error));
            QCOMPARE(result.report<EngineReport>().identifier(), Identifier);
        } else {
            QVERIFY(!result.reported);
            // The error has two lines: the general text first, then the diagnostic with the values
            // that were refused.
            QCOMPARE(result.error, Hardware::ServerSide::Error::InvalidTask() + QLatin1Char('\n') + diagnostic);
            // Refusal has to come before the first frame, so that an invalid task cannot move the
            // hardware at all.
            QCOMPARE(instrument.written().size(), 0);
        }
    }

    void frameChain_data()
    {
        QTest::addColumn<qint32>("ex");
        QTest::addColumn<int>("voltageIndex");
        QTest::addColumn<QStringList>("frames");
        // Entry i belongs to frame i. The first entry is a placeholder, since the check starts
        // with the second frame.
        QTest::addColumn<IdList>("gaps");      // least ms from the frame before
        QTest::addColumn<int>("finalWait");     // least ms from the last frame to the report
        QTest::addColumn<int>("polarity");      // the transmitter's afterwards
        QTest::addColumn<int>("index");         // the transmitter's afterwards
        QTest::addColumn<bool>("shortCircuit");

        // The transmitter starts at index 0, so setting another index changes it.
        QTest::newRow("positive at 51") << 1 << 51 << QStringList{"1:24", "1:23", "1:200033", "1:21"}
                                        << IdList{0, 0, 20, 10} << 11000 << 1 << 51 << true;
        // The index is the last two bytes of the 0x20 frame, high byte first: 2047 is 0x07ff,
        // hence "2007ff". This is also the highest index that validation lets through.
        QTest::newRow("negative at 2047") << 2 << 2047 << QStringList{"1:24", "1:23", "1:2007ff", "1:22"}
                                          << IdList{0, 0, 20, 10} << 11000 << -1 << 2047 << false;
        QTest::newRow("stop") << 3 << 0 << QStringList{"1:24", "1:23"} << IdList{0, 0} << 100 << 0 << 0 << true;
        // The task's own index of 0 does not show in the result: the toggle sends 0, then 2047 at
        // least 200 ms later, and leaves the transmitter at 2047 with no polarity.
        QTest::newRow("toggle") << 4 << 0 << QStringList{"1:200000", "1:2007ff"} << IdList{0, 200} << 200 << 0
                                << 2047 << false;
    }

    void frameChain()
    {
        QFETCH(qint32, ex);
        QFETCH(int, voltageIndex);
        QFETCH(QStringList, frames);
        QFETCH(IdList, gaps);
        QFETCH(int, finalWait);
        QFETCH(int, polarity);
        QFETCH(int, index);
        QFETCH(bool, shortCircuit);

        SimulatedInstrument instrument;
        const TaskRun result = runEngine(instrument, engineTask(ex, quint16(voltageIndex)));
        // Read before the checks below, so that the time they take cannot count towards the final
        // wait.
        const double end = instrument.elapsedMs();
        QVERIFY2(result.reported, qPrintable(result.error));
        const QList<QCanBusFrame> written = instrument.written();
        QCOMPARE(chain(written), frames);
        QCOMPARE(instrument.protocolErrors(), QStringList());
        // Lower bounds only: a wait never ends early, however loaded the machine.
        for (int i = 1; i < written.size(); ++i)
            QVERIFY2(stampMs(written.at(i)) - stampMs(written.at(i - 1)) >= gaps.at(i),
                     qPrintable(QStringLiteral("frame %1").arg(i)));
        // The instrument's elapsed time and its frame stamps are subtracted here, so both must run
        // from the same origin.
        QVERIFY(end - stampMs(written.last()) >= finalWait);
        // Switched on stays on after the report.
        QCOMPARE(instrument.transmitterPolarity(), polarity);
        QCOMPARE(int(instrument.voltageIndex()), index);
        QCOMPARE(ShortCircuit::instance()->shortCircuit(), shortCircuit);
    }

    void failedStepEndsChain_data()
    {
        QTest::addColumn<qint32>("ex");
        // The lost command is absent from the expected list too, because the instrument logs what
        // arrived. The list therefore ends just before the failed step, and a longer one would
        // mean that the thread went on after it.
        QTest::addColumn<int>("lost"); // the transmitter command that never arrives
        QTest::addColumn<QStringList>("delivered");

        QTest::newRow("stop without reply") << 3 << int(Hardware::Transmitter::Command::TStop) << QStringList();
        QTest::newRow("index without reply") << 1 << int(Hardware::Transmitter::Command::TSet)
                                             << QStringList{"1:24", "1:23"};
        QTest::newRow("negative without reply") << 2 << int(Hardware::Transmitter::Command::TBA)
                                                << QStringList{"1:24", "1:23", "1:2000c8"};
        QTest::newRow("toggle without reply") << 4 << int(Hardware::Transmitter::Command::TSet) << QStringList();
    }

    void failedStepEndsChain()
    {
        QFETCH(qint32, ex);
        QFETCH(int, lost);
        QFETCH(QStringList, delivered);

        LossyInstrument instrument(1, HalfSpaceModel());
        instrument.loseCommand(0, Transmitter, quint8(lost));
        // Index 200 is 0x00c8, which is the "1:2000c8" delivered before the lost polarity command.
        const TaskRun result = runEngine(instrument, engineTask(ex, 200));
        QCOMPARE(result.finalSignals, 1);
        QVERIFY(!result.reported);
        // The first line alone is compared, as the lines after it carry details that this test
        // does not fix.
        QCOMPARE(result.error.section(QLatin1Char('\n'), 0, 0), Hardware::ServerSide::Error::CanNotReceiveFrame());
        QCOMPARE(chain(instrument.written()), delivered);
    }

    void factorsAddedWithoutClearing_data()
    {
        QTest::addColumn<IdList>("silent");
        QTest::addColumn<IdList>("nan");
        QTest::addColumn<int>("lostRead"); // -1: none
        // A receiver that stays silent or reports NaN does not fail the task, even when none
        // answers. Losing the reply to a read does.
        QTest::addColumn<bool>("fails");

        IdList all;
        for (const quint8 receiver : Assistant::receiversHardwareIdentifiers())
            all.append(receiver);
        QTest::newRow("all answer") << IdList() << IdList() << -1 << false;
        QTest::newRow("one silent") << IdList{9} << IdList() << -1 << false;
        QTest::newRow("one reports NaN") << IdList() << IdList{10} << -1 << false;
        QTest::newRow("none answer") << all << IdList() << -1 << false;
        // The failed read is reported, and the receivers after it are read.
        QTest::newRow("one read lost") << IdList() << IdList() << 12 << true;
    }

    void factorsAddedWithoutClearing()
    {
        QFETCH(IdList, silent);
        QFETCH(IdList, nan);
        QFETCH(int, lostRead);
        QFETCH(bool, fails);

        // Factors an earlier task left: one of an answering receiver, one of
        // the silent, one of the NaN receiver.
        const QMap<quint8, float> before{{7, 9.0f}, {9, 3.0f}, {10, 4.0f}};
        Factors* factors = Factors::instance();
        // The singleton still holds what the row before put there. Without clearing, the receivers
        // expected to have no factor could have one.
        factors->clearHardwareIdentifiersFactors();
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            factors->addHardwareIdentifierFactor(it.key(), it.value());

        LossyInstrument instrument(1, HalfSpaceModel());
        for (const quint8 receiver : Assistant::receiversHardwareIdentifiers())
            instrument.setCalibrationFactor(receiver, simulatedFactor(receiver));
        for (const int receiver : silent)
            instrument.setReplyFault(0, quint8(receiver), SimulatedInstrument::ReplyFault::Silent);
        // This must follow the loop that gives all receivers a finite factor, or that loop would
        // overwrite the NaN.
        for (const int receiver : nan)
            instrument.setCalibrationFactor(quint8(receiver), std::numeric_limits<float>::quiet_NaN());
        if (lostRead >= 0)
            instrument.loseCommand(0, quint8(lostRead), Hardware::Receiver::Command::RRead);

        const TaskRun result = runEngine(instrument, engineTask(0, 0));
        QCOMPARE(result.finalSignals, 1);
        QCOMPARE(result.reported, !fails);
        if (fails)
            QCOMPARE(result.error.section(QLatin1Char('\n'), 0, 0),
                     Hardware::ServerSide::Error::CanNotReceiveFrame());

        for (const quint8 receiver : Assistant::receiversHardwareIdentifiers()) {
            // These receivers gave no usable factor, so their entry must be as it was before the
            // task. With 9 silent, 9 keeps 3.0 while 7 goes from 9.0 to 0.007.
            const bool kept = silent.contains(receiver) || nan.contains(receiver) || lostRead == receiver;
            // No factor in this test is negative, so a value that was never filled in cannot pass
            // for a real one.
            float factor = -1.0f;
            const bool held = factors->hardwareIdentifierFactor(receiver, factor);
            if (!kept) {
                QVERIFY2(held, qPrintable(QString::number(receiver)));
                QCOMPARE(factor, simulatedFactor(receiver));
            } else if (before.contains(receiver)) {
                QVERIFY(held);
                QCOMPARE(factor, before.value(receiver));
            } else {
                // Receiver 12, whose read is lost, had no factor beforehand and must not gain one
                // through the failure.
                QVERIFY2(!held, qPrintable(QString::number(receiver)));
            }
        }
    }

    void noteOfTheTaskBeforeStays_data()
    {
        QTest::addColumn<qint32>("ex");
        QTest::newRow("stop") << 3;
        QTest::newRow("refused") << 5;
    }

    void noteOfTheTaskBeforeStays()
    {
        QFETCH(qint32, ex);

        const QString note = QStringLiteral("A - B: 1:1 - 1:4");
        // Set after init has emptied the note book, so the text compared at the end is known to
        // come from here.
        NoteBook::instance()->setNote(note);
        SimulatedInstrument instrument;
        const TaskRun result = runEngine(instrument, engineTask(ex, 0));
        // Shows that the task really came to its end before the note is compared.
        QCOMPARE(result.finalSignals, 1);
        QCOMPARE(NoteBook::instance()->note(), note);
    }
};

// Runs the slots with a QCoreApplication, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(EngineThreadTest)
#include "tst_enginethread.moc"
