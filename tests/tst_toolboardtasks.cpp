#include <QtTest>

#include "BusHarness.h"
#include "Customize.h"
#include "DataPartition.h"
#include "Hardware.h"
#include "InitializeReport.h"
#include "InitializeTask.h"
#include "InitializeThread.h"
#include "SettingsTask.h"
#include "SettingsThread.h"
#include "SimulatedInstrument.h"
#include "TaskRun.h"
#include "ToolBoardProcess.h"
#include "ToolBoard.h"

// Tool-board mode is decided once per process by "./toolboard" in the
// working directory, so its cases run in a child process of this program
// started in a folder that holds the marker.

namespace {

const char* const ChildVariable = "VELMORA_TOOLBOARD_CHILD";

} // namespace

class ToolBoardChild : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(QFileInfo::exists(QStringLiteral("./toolboard")));
        QVERIFY(ToolBoard::on());
        // Nothing here may reach the machine's data partition.
        DataPartition::setRoot(QDir::currentPath());
        DataPartition::setRunner([](const QByteArray&) {});
    }

    void initializeSendsNoSupplyCommand()
    {
        SimulatedInstrument instrument;
        instrument.setToolBoard(true);
        InitializeTask task;
        task.fromByteArray(QByteArray::fromHex("000000050000" "00000000"));
        BusHarness harness(&instrument);
        InitializeThread thread(task, nullptr);
        const TaskRun result = TaskRun::run(harness, thread);
        QVERIFY2(result.reported, qPrintable(result.error));
        for (const QCanBusFrame& frame : instrument.written())
            QVERIFY2(frame.frameId() % Hardware::Hubs::FrameIdStep != Hardware::SupplyManager::Property::HardwareIdentifier,
                     qPrintable(QString::number(frame.frameId())));
        const QString summary = result.report<InitializeReport>().result();
        QVERIFY(summary.startsWith(QStringLiteral("15 / 15\n")));
        QVERIFY(summary.endsWith(QStringLiteral("[1]RX13: 0.00250000\n\nROff: +")));
    }

    void settingsRefusedWhateverTheValues()
    {
        // Valid values: the defaults of the settings.
        QByteArray body;
        QDataStream stream(&body, QIODevice::WriteOnly);
        Customize::customizeDataStream(&stream);
        stream << quint32(6) << 0.1f << 2.0e8f << quint8(5) << quint8(3) << 100.0f << quint16(20) << quint16(1)
               << quint16(40) << quint16(8) << quint16(5) << false << false;
        SettingsTask task;
        task.fromByteArray(body);
        SimulatedInstrument instrument;
        BusHarness harness(&instrument);
        SettingsThread thread(task, nullptr);
        const TaskRun result = TaskRun::run(harness, thread);
        QVERIFY(!result.reported);
        QCOMPARE(result.error, Hardware::ServerSide::Error::InvalidTask()
                                   + QStringLiteral("\nSettingsThread::validateTask, ToolBoard::on()"));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ToolBoardChild child;
    return ToolBoardProcess::exec(argc, argv, ChildVariable, child);
}

#include "tst_toolboardtasks.moc"
