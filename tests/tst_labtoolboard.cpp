/*
 * Confirms that the process is in tool-board mode, then drives LabThread with tasks built from
 * LabScenario fields, through a BusHarness over a simulated instrument, and examines the TaskRun
 * that comes back. The validation rows expect a refusal with an exact diagnostic; the last case
 * expects a good report and a relay left on. The instrument is put into tool-board mode as well,
 * so both sides of the bus work in the same mode.
 */
#include <QtTest>

#include "BusHarness.h"
#include "LabReport.h"
#include "LabScenario.h"
#include "LabThread.h"
#include "SimulatedInstrument.h"
#include "TaskRun.h"
#include "ToolBoardProcess.h"
#include "ToolBoard.h"

// Tool-board mode holds for the whole process: these cases run in a child
// process started in a folder with the marker.

namespace {

const char* const ChildVariable = "VELMORA_LAB_TOOLBOARD_CHILD";

} // namespace

class LabToolBoardChild : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The path is relative, so the marker has to lie in the working directory of this process.
        // Qt Test skips all the cases when initTestCase fails.
        QVERIFY(QFileInfo::exists(QStringLiteral("./toolboard")));
        QVERIFY(ToolBoard::on());
    }

    void validation_data()
    {
        // The diagnostic column holds only the part after the method name; validation() puts the
        // fixed beginning before it.
        QTest::addColumn<int>("test");
        QTest::addColumn<QString>("diagnostic");

        // Every other field is 0 and would break a rule of its own.
        for (int test = 5; test <= 16; ++test)
            QTest::addRow("test %d", test) << test << QStringLiteral("test == %1, ToolBoard::on()").arg(test);
        // The module tests are validated as usual.
        QTest::newRow("test 1") << 1 << QStringLiteral("test == 1, 0 == cycles");
        QTest::newRow("test 4") << 4 << QStringLiteral("test == 4, 0 == cycles");
    }

    void validation()
    {
        QFETCH(int, test);
        QFETCH(QString, diagnostic);

        SimulatedInstrument instrument;
        instrument.setToolBoard(true);
        LabScenario::Fields fields;
        fields.test = test;
        BusHarness harness(&instrument);
        LabThread thread(LabScenario::task(fields), nullptr);
        const TaskRun result = TaskRun::run(harness, thread);
        QVERIFY(!result.reported);
        // The whole text is compared, so the order of the rules counts too: test 5 with 0 cycles
        // has to name the tool board, not the cycles.
        QCOMPARE(result.error, QStringLiteral("Invalid task\nLabThread::validateTask, ") + diagnostic);
    }

    void switchTestRuns()
    {
        SimulatedInstrument instrument;
        instrument.setToolBoard(true);
        LabScenario::Fields fields;
        fields.test = 3;
        fields.hardwareIdentifier = 5;
        // Row 4, relay 40: the last check looks the same pair up on hub 0 after the run has ended.
        fields.rowsRelays = {{4, 40}};
        BusHarness harness(&instrument);
        LabThread thread(LabScenario::task(fields), nullptr);
        const TaskRun result = TaskRun::run(harness, thread);
        QVERIFY2(result.reported, qPrintable(result.error));
        QVERIFY(result.report<LabReport>().ok());
        QVERIFY(instrument.relay(0, 4, 40));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    LabToolBoardChild child;
    return ToolBoardProcess::exec(argc, argv, ChildVariable, child);
}

#include "tst_labtoolboard.moc"
