/*
 * Runs tasks against a simulated instrument while tool-board mode is on and checks which are
 * carried out and which are refused. Each case fills a task, wraps it in its thread object and
 * passes that with a bus harness to TaskRun::run, then judges the returned report or error, in
 * some cases also the frames the instrument recorded. Initialization and search must end in a
 * report; settings, resistance, hidden and self-potential tasks must end in an error that names
 * the mode check.
 */
#include <QtTest>

#include "BusHarness.h"
#include "Assistant.h"
#include "Customize.h"
#include "DataPartition.h"
#include "FindReport.h"
#include "FindTask.h"
#include "FindThread.h"
#include "GroundScenario.h"
#include "Hardware.h"
#include "HiddenThread.h"
#include "InitializeReport.h"
#include "InitializeTask.h"
#include "InitializeThread.h"
#include "ResistanceThread.h"
#include "SettingsTask.h"
#include "SettingsThread.h"
#include "SimulatedInstrument.h"
#include "SpScenario.h"
#include "SpThread.h"
#include "TaskRun.h"
#include "ToolBoardProcess.h"
#include "ToolBoard.h"

// Tool-board mode is decided once per process by "./toolboard" in the
// working directory, so its cases run in a child process of this program
// started in a folder that holds the marker.

namespace {

const char* const ChildVariable = "VELMORA_TOOLBOARD_CHILD";

} // namespace

// Qt Test calls the private slots in the order they are declared. Each case builds its own
// instrument and harness, so what they share is the process-wide state prepared by initTestCase.
class ToolBoardChild : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot first and skips the cases if it fails, so none of them runs without
    // the marker or with the mode off.
    void initTestCase()
    {
        QVERIFY(QFileInfo::exists(QStringLiteral("./toolboard")));
        QVERIFY(ToolBoard::on());
        // Nothing here may reach the machine's data partition.
        DataPartition::setRoot(QDir::currentPath());
        // The replacement runner ignores the bytes it is handed, so nothing is executed through
        // it.
        DataPartition::setRunner([](const QByteArray&) {});
    }

    void initializeSendsNoSupplyCommand()
    {
        SimulatedInstrument instrument;
        instrument.setToolBoard(true);
        InitializeTask task;
        task.fromByteArray(QByteArray::fromHex("000000050000" "00000000"));
        // The harness gets the instrument's address. Locals are destroyed in reverse order, so
        // declaring the instrument first keeps it alive longer than the harness.
        BusHarness harness(&instrument);
        InitializeThread thread(task, nullptr);
        const TaskRun result = TaskRun::run(harness, thread);
        // QVERIFY2 leaves the function on failure, so the report below is read only when there is
        // one.
        QVERIFY2(result.reported, qPrintable(result.error));
        // The remainder treats identifiers that differ by whole multiples of FrameIdStep as the
        // same device, so one comparison covers them all.
        for (const QCanBusFrame& frame : instrument.written())
            QVERIFY2(frame.frameId() % Hardware::Hubs::FrameIdStep != Hardware::SupplyManager::Property::HardwareIdentifier,
                     qPrintable(QString::number(frame.frameId())));
        const QString summary = result.report<InitializeReport>().result();
        QVERIFY(summary.startsWith(QStringLiteral("15 / 15\n")));
        QVERIFY(summary.endsWith(QStringLiteral("[1]RX13: 0.00250000\n\nROff: +")));
    }

    void findListsTheBoard()
    {
        SimulatedInstrument instrument;
        instrument.setToolBoard(true);
        const quint8 board = Hardware::Board::Property::HardwareIdentifier;
        // Index 0 here corresponds to the "[1]" prefix in the name expected below, and 0x0307 must
        // come back unchanged.
        instrument.setFirmware(0, board, 0x0307);
        FindTask task;
        task.fromByteArray(QByteArray::fromHex("00000009" "00" "00"));
        BusHarness harness(&instrument);
        FindThread thread(task, nullptr);
        const TaskRun result = TaskRun::run(harness, thread);
        QVERIFY2(result.reported, qPrintable(result.error));
        const QMap<QString, QPair<bool, quint16>> devices = result.report<FindReport>().devicesNamesStatesFirmwares();
        QCOMPARE(devices.size(), 24);
        // For a missing name value() gives false and 0, so this also fails when the board is not
        // listed.
        QCOMPARE(devices.value(QStringLiteral("[1] BPI-M1+")), qMakePair(true, quint16(0x0307)));
        // The board was added to the search's own copy only.
        QVERIFY(!Assistant::hardwareIdentifiers(0).contains(board));
    }

    void settingsRefusedWhateverTheValues()
    {
        // Valid values: the defaults of the settings.
        QByteArray body;
        QDataStream stream(&body, QIODevice::WriteOnly);
        // Stream settings affect only what is written afterwards, so this has to come before the
        // first value.
        Customize::customizeDataStream(&stream);
        // QDataStream writes no type tags, so order and width matter: quint32(6) takes four bytes,
        // quint8(5) one and quint16(20) two.
        stream << quint32(6) << 0.1f << 2.0e8f << quint8(5) << quint8(3) << 100.0f << quint16(20) << quint16(1)
               << quint16(40) << quint16(8) << quint16(5) << false << false;
        SettingsTask task;
        task.fromByteArray(body);
        SimulatedInstrument instrument;
        BusHarness harness(&instrument);
        SettingsThread thread(task, nullptr);
        const TaskRun result = TaskRun::run(harness, thread);
        QVERIFY(!result.reported);
        // Comparing the whole text pins the reason too: a refusal by another check would not
        // match.
        QCOMPARE(result.error, Hardware::ServerSide::Error::InvalidTask()
                                   + QStringLiteral("\nSettingsThread::validateTask, ToolBoard::on()"));
    }

    // Valid tasks otherwise: nothing is sent.
    void groundingAndTwoElectrodeRefused()
    {
        SimulatedInstrument instrument;
        instrument.setToolBoard(true);
        // Both runs share this harness and instrument, so the single check for written frames at
        // the end covers both refusals.
        BusHarness harness(&instrument);
        ResistanceThread resistance(GroundScenario::resistanceTask(0, 30), nullptr);
        const TaskRun first = TaskRun::run(harness, resistance);
        QCOMPARE(first.error, Hardware::ServerSide::Error::InvalidTask()
                                  + QStringLiteral("\nResistanceThread::validateTask, ToolBoard::on()"));
        HiddenThread hidden(GroundScenario::hiddenTask({}), nullptr);
        const TaskRun second = TaskRun::run(harness, hidden);
        QCOMPARE(second.error, Hardware::ServerSide::Error::InvalidTask()
                                   + QStringLiteral("\nHiddenThread::validateTask, ToolBoard::on()"));
        QVERIFY(instrument.written().isEmpty());
    }

    void selfPotentialRefused()
    {
        SimulatedInstrument instrument;
        instrument.setToolBoard(true);
        BusHarness harness(&instrument);
        SpThread thread(SpScenario::task(QStringLiteral("0=0:3/0:4")), nullptr);
        const TaskRun result = TaskRun::run(harness, thread);
        QVERIFY(!result.reported);
        QCOMPARE(result.error, Hardware::ServerSide::Error::InvalidTask()
                                   + QStringLiteral("\nSpThread::validateTask, ToolBoard::on()"));
        QVERIFY(instrument.written().isEmpty());
    }
};

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ToolBoardChild child;
    // The result becomes the exit code of the program.
    return ToolBoardProcess::exec(argc, argv, ChildVariable, child);
}

#include "tst_toolboardtasks.moc"
