/*
 * Runs a SensorsThread against an instrument simulated with one to four hubs and checks the
 * readings twice, in the Sensors cache and in the report the thread hands back. Rows make supply
 * managers silent or drop one reading, which separates hubs left out of the report from a failure
 * of the whole task. Sensors and Hubs are singletons that outlive a row, so init and cleanup put
 * them back around each one.
 */
#include <QtTest>

#include "BusHarness.h"
#include "Customize.h"
#include "Hardware.h"
#include "Hubs.h"
#include "LossyInstrument.h"
#include "Sensors.h"
#include "SensorsReport.h"
#include "SensorsTask.h"
#include "SensorsThread.h"
#include "TaskRun.h"

using HubList = QList<int>;
Q_DECLARE_METATYPE(HubList)

namespace {

// Readings that differ from hub to hub, so that a mix-up shows.
quint16 external(int hub) { return quint16(12000 + 100 * hub); }
quint16 internal(int hub) { return quint16(11500 + 100 * hub); }
bool breaker(int hub) { return hub % 2 == 1; }
bool battery(int hub) { return hub % 2 == 0; }

// Expected values come from the same formulas that fed the instrument: hub 2 must show 12200 and
// 11700. A failing QCOMPARE leaves only this helper, so the caller's loop goes on to the next hub.
void compareReadings(const SensorsData& data, int hub)
{
    // Key 2 is expected from hub 0 alone; the breaker state given to the other hubs must not turn
    // up, hence the guard on the breaker comparison below.
    const QSet<quint8> keys = hub == 0 ? QSet<quint8>{0, 1, 2, 3} : QSet<quint8>{0, 1, 3};
    QCOMPARE(data.sensors(), keys);
    QCOMPARE(data.externalSupplyVoltage(), float(external(hub)));
    QCOMPARE(data.internalSupplyVoltage(), float(internal(hub)));
    if (hub == 0)
        QCOMPARE(data.circuitBreaker(), breaker(hub));
    QCOMPARE(data.batteryCharge(), battery(hub));
}

} // namespace

class SensorsThreadTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Without this, readings cached by an earlier row could satisfy a later one.
        for (quint8 hub = 0; hub < Hardware::Hubs::Max; ++hub)
            Sensors::instance()->reset(hub);
    }

    void cleanup() { Hubs::instance()->setHubs(1); }

    void hubs_data()
    {
        QTest::addColumn<int>("hubs");
        QTest::addColumn<HubList>("silent");  // supply managers that do not answer
        QTest::addColumn<int>("lostReading"); // hub whose SMInt is lost, -1: none
        QTest::addColumn<HubList>("read");    // hubs read in full
        QTest::addColumn<QString>("error");   // title of the error, empty: a report

        QTest::newRow("one hub") << 1 << HubList() << -1 << HubList{0} << QString();
        QTest::newRow("four hubs") << 4 << HubList() << -1 << HubList{0, 1, 2, 3} << QString();
        QTest::newRow("hub 1 silent") << 3 << HubList{1} << -1 << HubList{0, 2} << QString();
        QTest::newRow("all silent") << 2 << HubList{0, 1} << -1 << HubList() << QString();
        QTest::newRow("hub 0 reading lost") << 2 << HubList() << 0 << HubList{1}
                                            << Hardware::ServerSide::Error::CanNotReceiveFrame();
    }

    void hubs()
    {
        QFETCH(int, hubs);
        QFETCH(HubList, silent);
        QFETCH(int, lostReading);
        QFETCH(HubList, read);
        QFETCH(QString, error);

        LossyInstrument instrument(hubs, HalfSpaceModel());
        for (int hub = 0; hub < hubs; ++hub)
            instrument.setSupply(quint8(hub), external(hub), internal(hub), breaker(hub), battery(hub));
        for (const int hub : silent)
            instrument.setReplyFault(quint8(hub), 0, SimulatedInstrument::ReplyFault::Silent);
        if (lostReading >= 0)
            instrument.loseCommand(quint8(lostReading), 0, Hardware::SupplyManager::Command::SMInt);
        Hubs::instance()->setHubs(quint8(hubs));
        // A silent hub keeps what an earlier query left in Sensors.
        Sensors::instance()->setExternalSupplyVoltage(1, 999.0f);

        SensorsTask task;
        // Big-endian identifier: 0x2a is the 42 expected in the report.
        task.fromByteArray(QByteArray::fromHex("0000002a"));
        BusHarness harness(&instrument);
        SensorsThread thread(task, nullptr);
        const TaskRun result = TaskRun::run(harness, thread);
        QVERIFY(result.ended);
        QCOMPARE(result.finalSignals, 1);

        const QMap<quint8, SensorsData> cached = Sensors::instance()->hubsSensorsData();
        // Checked before the branch on the error, since hub 1 must be cached even when hub 0's
        // lost reading fails the task.
        for (const int hub : read)
            compareReadings(cached.value(quint8(hub)), hub);
        // Just the 999 seeded above is left, under key 0: the thread neither cleared nor extended
        // it.
        if (silent.contains(1))
            QCOMPARE(cached.value(1).sensors(), QSet<quint8>{0});
        if (error.isEmpty()) {
            QVERIFY2(result.reported, qPrintable(result.error));
            const SensorsReport report = result.report<SensorsReport>();
            QCOMPARE(report.identifier(), quint32(42));
            const QMap<quint8, SensorsData> map = report.hubsSensorsData();
            // A silent hub has no entry at all; with both hubs silent the map is empty, yet a
            // report still comes.
            QCOMPARE(map.size(), read.size());
            for (const int hub : read)
                compareReadings(map.value(quint8(hub)), hub);
        } else {
            QVERIFY(!result.reported);
            // The title is the first line; what follows the line break is not compared.
            QCOMPARE(result.error.section(QLatin1Char('\n'), 0, 0), error);
        }
    }
};

QTEST_GUILESS_MAIN(SensorsThreadTest)
#include "tst_sensorsthread.moc"
