#include "Assistant.h"
#include "CanBusDeviceFactory.h"
#include "Core.h"
#include "ErrorReport.h"
#include "Hubs.h"
#include "SimulatedInstrument.h"
#include "Task.h"

#include <QtTest>

#include <memory>

namespace {

// Exists only to be refused. Its code 13 appears in the refusal as "taskCode == 13", which
// recoveryText() matches, so the two must change together.
class ProbeTask : public Task
{
public:
    explicit ProbeTask(quint32 identifier) { setIdentifier(identifier); }
    int code() const override { return 13; }
    QByteArray toByteArray() const override { return {}; }
    void fromByteArray(const QByteArray&) override {}
};

using Frames = QList<QPair<quint32, QByteArray>>;

// What a recovery writes to hub index 0 when every module answers. The first eight frames go to
// modules 1 to 6 and to 255, and one ping per receiver follows. silentReceiver() relies on that
// count of eight.
Frames hub0Sequence()
{
    Frames frames{{1, "\x24\xff"}, {1, "\x23\xff"}, {2, "\x53\xff"}, {3, "\x32\xff"},
                  {4, "\x32\xff"}, {5, "\x32\xff"}, {6, "\x32\xff"}, {255, "\x44"}};
    // The set has no fixed order, so the expected pings are read from the same set instead of
    // being listed. The payload is built from hex because a string literal starting with a zero
    // byte would give an empty QByteArray.
    for (const quint8 id : Assistant::receiversHardwareIdentifiers())
        frames.append({id, QByteArray::fromHex("00ff")});
    return frames;
}

} // namespace

// The recovery sequence, started by a fault message while idle, checked on
// the simulated instrument's log of written frames.
class TestCrashThread : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void allModulesAnswer();
    void transmitterAnswersSecondTry();
    void silentTransmitter();
    void silentSupplyManager();
    void silentReceiver();
    void threeHubsOneSilentSwitchBlock();

private:
    void startRecovery();
    // The recovery's text in a refusal, or null once it has ended.
    QString recoveryText();
    bool waitForEnd(int timeoutMs = 30000);
    Frames written() const;
    QList<double> times() const;

    std::unique_ptr<Core> m_core;
    // Filled in by the factory lambda and not deleted by this class. It is valid only between
    // init() and cleanup().
    SimulatedInstrument* m_sim = nullptr;
    QString m_answer;
};

void TestCrashThread::init()
{
    // The probe is no real task: once the recovery has ended it is refused
    // as invalid, whatever thread its code has.
    Core::setTaskThreadFactory([](const Task&, QObject*) -> UsualThread* { return nullptr; });
    CanBusDeviceFactory::setFactory([this](QString*) {
        m_sim = new SimulatedInstrument(3, HalfSpaceModel());
        m_sim->setHubs(1);
        return m_sim;
    });
    m_core.reset(new Core(nullptr));
    connect(m_core.get(), &Core::s_report, this, [this](const Report* report) {
        if (const ErrorReport* error = dynamic_cast<const ErrorReport*>(report))
            m_answer = error->errorString();
    });
}

void TestCrashThread::cleanup()
{
    m_core.reset();
    Core::setTaskThreadFactory({});
    CanBusDeviceFactory::setFactory({});
}

void TestCrashThread::startRecovery()
{
    // Waiting for the first written frame makes sure the recovery is under way. Without it,
    // waitForEnd() could probe too early and take the idle state for the end.
    m_sim->sendTransmitterOff(0);
    QVERIFY(m_sim->waitForWritten(1));
}

// m_answer is not cleared before the probe, so this relies on performTask() reporting an error
// before it returns, also when no recovery runs. Otherwise the old text would be read again.
QString TestCrashThread::recoveryText()
{
    ProbeTask task(1);
    m_core->performTask(&task);
    const QString prefix = QStringLiteral("Running system recovery\n"
                                          "Core::performTask, taskCode == 13, m_crashThread != nullptr\n");
    // Null means another refusal, or none at all. A refusal that ends right after the prefix gives
    // an empty string that is not null and still counts as running, which is why waitForEnd()
    // tests isNull().
    return m_answer.startsWith(prefix) ? m_answer.mid(prefix.size()) : QString();
}

bool TestCrashThread::waitForEnd(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!recoveryText().isNull()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // qWait() runs the event loop, so timers and frames in this thread go on between probes.
        QTest::qWait(5);
    }
    return true;
}

Frames TestCrashThread::written() const
{
    Frames frames;
    for (const QCanBusFrame& frame : m_sim->written())
        frames.append({frame.frameId(), frame.payload()});
    return frames;
}

QList<double> TestCrashThread::times() const
{
    QList<double> result;
    for (const QCanBusFrame& frame : m_sim->written())
        result.append(frame.timeStamp().seconds() * 1000.0 + frame.timeStamp().microSeconds() / 1000.0);
    return result;
}

void TestCrashThread::allModulesAnswer()
{
    startRecovery();
    QVERIFY(waitForEnd());
    QCOMPARE(written(), hub0Sequence());
}

void TestCrashThread::transmitterAnswersSecondTry()
{
    // Hub index 0, module 1, and only one reply is held back, so the second try succeeds. The
    // sequence then differs only by one more 0x24 frame in front.
    m_sim->setReplyFault(0, 1, SimulatedInstrument::ReplyFault::Silent, 1);
    startRecovery();
    QVERIFY(waitForEnd());
    Frames expected = hub0Sequence();
    expected.prepend({1, "\x24\xff"});
    QCOMPARE(written(), expected);
    const QList<double> at = times();
    QVERIFY2(at.at(1) - at.at(0) >= 24.0, qPrintable(QString::number(at.at(1) - at.at(0))));
}

// Three tries without a reply give the transmitter up: the rest of the sequence is skipped and the
// supply manager, module 0, gets its 0x12 frame.
void TestCrashThread::silentTransmitter()
{
    m_sim->setReplyFault(0, 1, SimulatedInstrument::ReplyFault::Silent);
    startRecovery();
    QVERIFY(m_sim->waitForWritten(4));
    QElapsedTimer sinceReset;
    sinceReset.start();
    // The supply manager answered; the hub gets time to power up.
    QCOMPARE(recoveryText(), QStringLiteral("Trying to switch off the supply..."));
    QVERIFY(waitForEnd());
    // The clock starts when the test notices the fourth frame, slightly after it was written. The
    // bound therefore stays 100 ms under the 5 s wait.
    QVERIFY2(sinceReset.elapsed() >= 4900, qPrintable(QString::number(sinceReset.elapsed())));

    QCOMPARE(written(), (Frames{{1, "\x24\xff"}, {1, "\x24\xff"}, {1, "\x24\xff"}, {0, "\x12\xff"}}));
    const QList<double> at = times();
    // Covers the two gaps between the three tries. The gap before the reset is longer and is
    // checked on its own below.
    for (int i = 1; i < 3; ++i)
        QVERIFY2(at.at(i) - at.at(i - 1) >= 24.0 && at.at(i) - at.at(i - 1) < 250.0,
                 qPrintable(QString::number(at.at(i) - at.at(i - 1))));
    // The last try's wait and pause, then 100 ms before the reset.
    QVERIFY2(at.at(3) - at.at(2) >= 120.0, qPrintable(QString::number(at.at(3) - at.at(2))));
}

void TestCrashThread::silentSupplyManager()
{
    // A second hub in use, whose blocks must not open while the transmitter
    // may still drive: neither stopped nor powered down.
    m_sim->setHubs(2);
    Hubs::instance()->setHubs(2);
    m_sim->setReplyFault(0, 1, SimulatedInstrument::ReplyFault::Silent);
    m_sim->setReplyFault(0, 0, SimulatedInstrument::ReplyFault::Silent);
    startRecovery();
    QVERIFY(m_sim->waitForWritten(6));
    QElapsedTimer sinceReset;
    sinceReset.start();
    QVERIFY(waitForEnd());
    Hubs::instance()->setHubs(1);
    // No reply, so no 5 s wait for the hub.
    QVERIFY2(sinceReset.elapsed() < 4000, qPrintable(QString::number(sinceReset.elapsed())));
    QCOMPARE(written(), (Frames{{1, "\x24\xff"}, {1, "\x24\xff"}, {1, "\x24\xff"},
                                {0, "\x12\xff"}, {0, "\x12\xff"}, {0, "\x12\xff"}}));
}

void TestCrashThread::silentReceiver()
{
    // The instrument and Hubs hold separate hub counts, and both have to be set to the same
    // number.
    m_sim->setHubs(2);
    Hubs::instance()->setHubs(2);
    // The set's order is that of this process.
    const quint8 first = *Assistant::receiversHardwareIdentifiers().cbegin();
    m_sim->setReplyFault(0, first, SimulatedInstrument::ReplyFault::Silent);
    startRecovery();
    QVERIFY(waitForEnd());
    // Hubs is shared by the whole process. It is put back before the comparisons, since a failed
    // one leaves the function at once.
    Hubs::instance()->setHubs(1);

    // The first receiver's three pings end the chain: no other receiver is
    // pinged, hub 0's supply manager is reset, and the other hub's switch
    // blocks follow once the hub has had its time to power up.
    Frames expected = hub0Sequence().mid(0, 8);
    const QByteArray ping = QByteArray::fromHex("00ff");
    // Positions in the log: 0 to 7 are the frames before the pings, 8 to 10 the pings, 11 the
    // reset and 12 the first frame to hub index 1. The time checks below use these positions.
    expected += Frames{{first, ping},      {first, ping},      {first, ping},      {0, "\x12\xff"},
                       {103, "\x32\xff"}, {104, "\x32\xff"}, {105, "\x32\xff"}, {106, "\x32\xff"}};
    QCOMPARE(written(), expected);
    const QList<double> at = times();
    // The last ping's wait and pause and 100 ms, then 5000 ms after the reply.
    QVERIFY2(at.at(11) - at.at(10) >= 120.0, qPrintable(QString::number(at.at(11) - at.at(10))));
    QVERIFY2(at.at(12) - at.at(11) >= 4900.0, qPrintable(QString::number(at.at(12) - at.at(11))));
}

// A silent module ends the chain of its own hub only. After three tries of 104, modules 105 and
// 106 are skipped and 100 is reset, yet hub index 2 still gets all four of its frames.
void TestCrashThread::threeHubsOneSilentSwitchBlock()
{
    m_sim->setHubs(3);
    Hubs::instance()->setHubs(3);
    m_sim->setReplyFault(1, 4, SimulatedInstrument::ReplyFault::Silent);
    startRecovery();
    QVERIFY(waitForEnd());
    Hubs::instance()->setHubs(1);

    Frames expected = hub0Sequence();
    expected += Frames{{103, "\x32\xff"}, {104, "\x32\xff"}, {104, "\x32\xff"}, {104, "\x32\xff"},
                       {100, "\x12\xff"}, {203, "\x32\xff"}, {204, "\x32\xff"}, {205, "\x32\xff"},
                       {206, "\x32\xff"}};
    QCOMPARE(written(), expected);
    // Hub index 1 waits 20 ms longer for each reply.
    const QList<double> at = times();
    // The frame right after the hub 0 sequence is 103, so one further is the first try of 104. The
    // bound is the 24 ms used for hub index 0 plus 20 ms, hence 44.
    const int first = hub0Sequence().size() + 1;
    QVERIFY2(at.at(first + 1) - at.at(first) >= 44.0, qPrintable(QString::number(at.at(first + 1) - at.at(first))));
}

QTEST_GUILESS_MAIN(TestCrashThread)
#include "tst_crashthread.moc"
