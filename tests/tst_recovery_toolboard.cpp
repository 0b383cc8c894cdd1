#include "CanBusDeviceFactory.h"
#include "Core.h"
#include "ErrorReport.h"
#include "SimulatedInstrument.h"
#include "Task.h"
#include "ToolBoard.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {
class ProbeTask : public Task
{
public:
    int code() const override { return 13; }
    QByteArray toByteArray() const override { return {}; }
    void fromByteArray(const QByteArray&) override {}
};
} // namespace

// The recovery on the tool board: the source and the receivers are stopped,
// nothing is awaited, nothing else is sent. The mode is read once per
// process, hence a program of its own.
class TestRecoveryToolBoard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void twoFramesOnly();

private:
    QTemporaryDir m_dir;
};

void TestRecoveryToolBoard::initTestCase()
{
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    QFile marker(QStringLiteral("toolboard"));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    QVERIFY(ToolBoard::on());
    QVERIFY(QDir::setCurrent(previous));
}

void TestRecoveryToolBoard::twoFramesOnly()
{
    SimulatedInstrument* sim = nullptr;
    CanBusDeviceFactory::setFactory([&sim](QString*) {
        sim = new SimulatedInstrument();
        sim->setToolBoard(true);
        return sim;
    });
    Core core(nullptr);
    QString refusal;
    connect(&core, &Core::s_report, this, [&refusal](const Report* report) {
        if (const ErrorReport* error = dynamic_cast<const ErrorReport*>(report))
            refusal = error->errorString();
    });
    // Right after the dispatcher has taken the fault, while the recovery
    // waits for its first frame to be written: the step text stays idle.
    connect(sim, &QCanBusDevice::framesReceived, this, [&core, &refusal] {
        if (!refusal.isNull())
            return;
        QThread::msleep(50);
        ProbeTask task;
        core.performTask(&task);
    });
    sim->sendTransmitterOff(0);
    QVERIFY(sim->waitForWritten(2));
    QCOMPARE(refusal, QStringLiteral("Running system recovery\nCore::performTask, taskCode == 13, "
                                     "m_crashThread != nullptr\nMining bitcoin..."));
    QTest::qWait(300);
    const QList<QCanBusFrame> frames = sim->written();
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames.at(0).frameId(), 1u);
    QCOMPARE(frames.at(0).payload(), QByteArray::fromHex("24ff"));
    QCOMPARE(frames.at(1).frameId(), 255u);
    QCOMPARE(frames.at(1).payload(), QByteArray::fromHex("44"));
    CanBusDeviceFactory::setFactory({});
}

QTEST_GUILESS_MAIN(TestRecoveryToolBoard)
#include "tst_recovery_toolboard.moc"
