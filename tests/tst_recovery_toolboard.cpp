#include "CanBusDeviceFactory.h"
#include "Core.h"
#include "SimulatedInstrument.h"
#include "ToolBoard.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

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
    sim->sendTransmitterOff(0);
    QVERIFY(sim->waitForWritten(2));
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
