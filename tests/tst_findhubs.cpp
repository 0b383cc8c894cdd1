#include <QtTest>

#include "Assistant.h"
#include "BusHarness.h"
#include "FindReport.h"
#include "FindTask.h"
#include "FindThread.h"
#include "Hardware.h"
#include "Hubs.h"
#include "HubsReport.h"
#include "HubsTask.h"
#include "HubsThread.h"
#include "LossyInstrument.h"
#include "NoteBook.h"
#include "TaskFromFields.h"
#include "TaskRun.h"
#include "Thread.h"

using IdList = QList<int>;
Q_DECLARE_METATYPE(IdList)

namespace {

constexpr quint32 Identifier = 55;
using Devices = QMap<QString, QPair<bool, quint16>>;

FindTask findTask(bool plus, quint8 hub)
{
    return taskFromFields<FindTask>(Identifier, plus, hub);
}

HubsTask hubsTask(quint8 hubs)
{
    return taskFromFields<HubsTask>(Identifier, hubs);
}

TaskRun runFind(SimulatedInstrument& instrument, bool plus, quint8 hub)
{
    BusHarness harness(&instrument);
    FindThread thread(findTask(plus, hub), nullptr);
    return TaskRun::run(harness, thread);
}

// Firmware versions that differ from module to module, so a mix-up shows.
quint16 firmware(quint8 hub, quint8 identifier)
{
    return quint16(0x1000 * (hub + 1) + identifier);
}

void setFirmwares(SimulatedInstrument& instrument)
{
    for (quint8 hub = 0; hub < instrument.hubs(); ++hub)
        for (const quint8 identifier : Assistant::hardwareIdentifiers(hub))
            instrument.setFirmware(hub, identifier, firmware(hub, identifier));
}

// Every module of the hub answering, except the silent ones.
Devices expectedDevices(quint8 hub, const IdList& silent = IdList())
{
    Devices devices;
    for (const quint8 identifier : Assistant::hardwareIdentifiers(hub)) {
        const bool answers = !silent.contains(identifier);
        devices.insert(Hardware::DeviceInfo::longName(hub, identifier),
                       qMakePair(answers, answers ? firmware(hub, identifier) : quint16(0)));
    }
    return devices;
}

// The search asks nothing but pings and firmware versions.
bool onlyPingsAndFirmware(const QList<QCanBusFrame>& frames)
{
    for (const QCanBusFrame& frame : frames) {
        const quint8 code = quint8(frame.payload().at(0));
        if (code != Hardware::General::Command::Ping && code != Hardware::General::Command::Firmware)
            return false;
    }
    return true;
}

QString findRefusal(int hub)
{
    return Hardware::ServerSide::Error::InvalidTask()
        + QStringLiteral("\nFindThread::validateTask, hub == %1, !Assistant::validateHub(hub)").arg(hub);
}

} // namespace

class FindHubsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { Hubs::instance()->setHubs(1); }

    void search_data()
    {
        QTest::addColumn<IdList>("silent");
        QTest::addColumn<int>("noFirmware"); // answers the ping only; -1: none

        QTest::newRow("all answer") << IdList() << -1;
        QTest::newRow("silent switch block") << IdList{4} << -1;
        QTest::newRow("silent receivers") << IdList{7, 21} << -1;
        QTest::newRow("ping but no firmware") << IdList() << 8;
    }

    void search()
    {
        QFETCH(IdList, silent);
        QFETCH(int, noFirmware);

        LossyInstrument instrument(1, HalfSpaceModel());
        setFirmwares(instrument);
        for (const int identifier : silent)
            instrument.setReplyFault(0, quint8(identifier), SimulatedInstrument::ReplyFault::Silent);
        if (noFirmware >= 0)
            instrument.loseCommand(0, quint8(noFirmware), Hardware::General::Command::Firmware);
        NoteBook::instance()->setNote(QStringLiteral("left by the task before"));

        const TaskRun result = runFind(instrument, false, 0);
        QCOMPARE(result.finalSignals, 1);
        QCOMPARE(NoteBook::instance()->note(), QString());
        const QList<QCanBusFrame> written = instrument.written();
        QVERIFY(onlyPingsAndFirmware(written));
        if (noFirmware < 0) {
            QVERIFY2(result.reported, qPrintable(result.error));
            const FindReport report = result.report<FindReport>();
            QCOMPARE(report.identifier(), Identifier);
            QCOMPARE(report.devicesNamesStatesFirmwares(), expectedDevices(0, silent));
            return;
        }
        QVERIFY(!result.reported);
        QCOMPARE(result.error.section(QLatin1Char('\n'), 0, 0), Hardware::ServerSide::Error::CanNotReceiveFrame());
        // The search ended at that module: its ping was the last frame.
        const QCanBusFrame last = written.last();
        QCOMPARE(last.frameId(), quint32(noFirmware));
        QCOMPARE(quint8(last.payload().at(0)), Hardware::General::Command::Ping);
    }

    void plus_data()
    {
        QTest::addColumn<int>("hubs");
        QTest::addColumn<bool>("plus");
        QTest::addColumn<int>("hub");
        QTest::addColumn<bool>("failing"); // hub 1's supply manager gives no firmware
        QTest::addColumn<QString>("error"); // empty: a report of the hub's modules; the title when failing

        QTest::newRow("one hub, hub 1") << 1 << false << 1 << false << findRefusal(1);
        QTest::newRow("one hub, plus, hub 1") << 1 << true << 1 << false << QString();
        QTest::newRow("one hub, plus, hub 2") << 1 << true << 2 << false << findRefusal(2);
        QTest::newRow("four hubs, plus, hub 1") << 4 << true << 1 << false << QString();
        // With plus the search runs on two hubs, whatever the count was.
        QTest::newRow("four hubs, plus, hub 3") << 4 << true << 3 << false << findRefusal(3);
        QTest::newRow("four hubs, plus, failed search") << 4 << true << 1 << true
                                                         << Hardware::ServerSide::Error::CanNotReceiveFrame();
        QTest::newRow("four hubs, hub 3") << 4 << false << 3 << false << QString();
    }

    void plus()
    {
        QFETCH(int, hubs);
        QFETCH(bool, plus);
        QFETCH(int, hub);
        QFETCH(bool, failing);
        QFETCH(QString, error);

        LossyInstrument instrument(SimulatedInstrument::MaxHubs, HalfSpaceModel());
        setFirmwares(instrument);
        if (failing)
            instrument.loseCommand(1, Hardware::SupplyManager::Property::HardwareIdentifier,
                                   Hardware::General::Command::Firmware);
        Hubs::instance()->setHubs(quint8(hubs));

        const TaskRun result = runFind(instrument, plus, quint8(hub));
        QCOMPARE(result.finalSignals, 1);
        QCOMPARE(int(Hubs::instance()->hubs()), hubs);
        // A failed search closed no relay: nothing is reset on its way out.
        QVERIFY(onlyPingsAndFirmware(instrument.written()));
        if (error.isEmpty()) {
            QVERIFY2(result.reported, qPrintable(result.error));
            QCOMPARE(result.report<FindReport>().devicesNamesStatesFirmwares(), expectedDevices(quint8(hub)));
        } else if (failing) {
            QCOMPARE(result.error.section(QLatin1Char('\n'), 0, 0), error);
        } else {
            QCOMPARE(result.error, error);
            QCOMPARE(instrument.written().size(), 0);
        }
    }

    // A Find with plus that the dispatcher let go during its opening wait,
    // before its guard: slow to run on, it raises no count later (one that
    // would drop a newer run's count at its end) and so searches no hub 1.
    void cutOffBeforeItRaises()
    {
        Hubs::instance()->setHubs(1);
        SimulatedInstrument instrument(2, HalfSpaceModel());
        BusHarness harness(&instrument);
        FindThread thread(findTask(true, 1), nullptr);
        thread.cutOff();
        const TaskRun result = TaskRun::run(harness, thread);
        QCOMPARE(result.error, findRefusal(1));
        QCOMPARE(instrument.written().size(), 0);
        QCOMPARE(int(Hubs::instance()->hubs()), 1);
    }

    // A Find with plus, cut off while it waits for its first ping's write,
    // ends only after another task has set the count or raised it: its own
    // late end does not write the count it found.
    void abandonedPlusEnd_data()
    {
        QTest::addColumn<bool>("secondFind"); // meanwhile another Find with plus, else a Hubs task of 3
        QTest::addColumn<int>("hubs");        // the count afterwards

        QTest::newRow("a Hubs task of 3 meanwhile") << false << 3;
        QTest::newRow("another Find with plus meanwhile") << true << 1;
    }

    void abandonedPlusEnd()
    {
        QFETCH(bool, secondFind);
        QFETCH(int, hubs);

        SimulatedInstrument instrument(2, HalfSpaceModel());
        // The second search outlasts the first one's end by far.
        for (const quint8 identifier : Assistant::hardwareIdentifiers(1))
            instrument.setReplyFault(1, identifier, SimulatedInstrument::ReplyFault::Silent);
        BusHarness harness(&instrument);
        BusHarness otherHarness(&instrument);
        FindThread first(findTask(true, 1), nullptr);
        FindThread second(findTask(true, 1), nullptr);
        bool struck = false;
        // Inside the write of the first Find's first ping, which waits for it.
        const QMetaObject::Connection strike = connect(&instrument, &QCanBusDevice::framesWritten, this, [&] {
            if (struck)
                return;
            struck = true;
            harness.abandon();
            if (secondFind) {
                // Until the second search has raised the count and written.
                const int written = instrument.written().size();
                otherHarness.attach(&second);
                second.start();
                QTRY_VERIFY_WITH_TIMEOUT(instrument.written().size() > written, 10000);
            } else {
                BusHarness hubsHarness(&instrument);
                HubsThread hubsThread(hubsTask(3), nullptr);
                QVERIFY(TaskRun::run(hubsHarness, hubsThread).reported);
            }
        });
        const TaskRun result = TaskRun::run(harness, first);
        disconnect(strike);
        QVERIFY(struck);
        QVERIFY(!result.reported);
        if (secondFind) {
            QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 10000);
            second.wait();
            Thread::fence(); // as the dispatcher does before it deletes a finished thread
        }
        QCOMPARE(int(Hubs::instance()->hubs()), hubs);
    }

    void hubs_data()
    {
        QTest::addColumn<int>("hubs");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("0") << 0 << false;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("2") << 2 << true;
        QTest::newRow("3") << 3 << true;
        QTest::newRow("4") << 4 << true;
        QTest::newRow("5") << 5 << false;
        QTest::newRow("255") << 255 << false;
    }

    void hubs()
    {
        QFETCH(int, hubs);
        QFETCH(bool, accepted);

        // A count before that differs from every accepted one in its row.
        const quint8 before = quint8(hubs % Hardware::Hubs::Max + 1);
        Hubs::instance()->setHubs(before);
        LossyInstrument instrument(SimulatedInstrument::MaxHubs, HalfSpaceModel());
        TaskRun result;
        {
            BusHarness harness(&instrument);
            HubsThread thread(hubsTask(quint8(hubs)), nullptr);
            result = TaskRun::run(harness, thread);
        }
        QCOMPARE(result.finalSignals, 1);
        QCOMPARE(instrument.written().size(), 0);
        if (accepted) {
            QVERIFY2(result.reported, qPrintable(result.error));
            QCOMPARE(result.report<HubsReport>().identifier(), Identifier);
        } else {
            QCOMPARE(result.error, Hardware::ServerSide::Error::InvalidTask()
                                       + QStringLiteral("\nHubsThread::validateTask, hubs == %1, "
                                                        "0 == hubs || hubs > Hardware::Hubs::Max")
                                             .arg(hubs));
        }

        // The next task works with the count: its last hub is valid, the one
        // above is not.
        const quint8 after = accepted ? quint8(hubs) : before;
        QCOMPARE(Hubs::instance()->hubs(), after);
        const TaskRun last = runFind(instrument, false, quint8(after - 1));
        QVERIFY2(last.reported, qPrintable(last.error));
        const TaskRun above = runFind(instrument, false, after);
        QCOMPARE(above.error, findRefusal(after));
    }
};

QTEST_GUILESS_MAIN(FindHubsTest)
#include "tst_findhubs.moc"
