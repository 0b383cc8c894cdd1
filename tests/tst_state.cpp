#include <QtTest>

#include "Assistant.h"
#include "Factors.h"
#include "Hubs.h"
#include "NoteBook.h"
#include "Sensors.h"
#include "Settings.h"
#include "ShortCircuit.h"
#include "Support.h"
#include "ToolBoard.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

// What one thread saw on its first calls.
struct Seen
{
    // Addresses are kept as untyped pointers so that objects of different classes can be compared
    // with a single std::equal.
    const void* objects[7] = {};
    const void* sets[6] = {};
    bool toolBoard = false;
};

// The index of each slot matters: concurrentFirstUse() casts sets[0] and sets[2] back to
// QSet<quint8> and checks their sizes, so a reordering here must be followed there.
void firstUse(Seen& seen)
{
    seen.objects[0] = Settings::instance();
    seen.objects[1] = Factors::instance();
    seen.objects[2] = Hubs::instance();
    seen.objects[3] = NoteBook::instance();
    seen.objects[4] = Sensors::instance();
    seen.objects[5] = ShortCircuit::instance();
    seen.objects[6] = Support::instance();
    seen.sets[0] = &Assistant::hardwareIdentifiers(0);
    seen.sets[1] = &Assistant::hardwareIdentifiers(1);
    seen.sets[2] = &Assistant::receiversHardwareIdentifiers();
    seen.sets[3] = &Assistant::inputVoltageReceiversHardwareIdentifiers();
    seen.sets[4] = &Assistant::outputCurrentVoltageReceiversHardwareIdentifiers();
    seen.sets[5] = &Assistant::switchesHardwareIdentifiers();
    seen.toolBoard = ToolBoard::on();
}

// Starts the threads and lets them all go at once.
template <typename Work>
void together(int count, Work work)
{
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        // The flag and the work are captured by reference, which holds only because every thread
        // is joined before this function returns. The index is captured by value, since the loop
        // goes on changing it.
        threads.emplace_back([&go, &work, i] {
            // Without this wait the first thread could finish its work before the last one is even
            // created, and the calls would hardly overlap.
            while (!go.load())
                std::this_thread::yield();
            work(i);
        });
    }
    go.store(true);
    // Destroying a thread that is still joinable ends the program. Joining also makes the threads'
    // writes visible to the caller, which then reads them without locks.
    for (auto& thread : threads)
        thread.join();
}

} // namespace

class StateTest : public QObject
{
    Q_OBJECT

private slots:
    // Must run first: nothing in this process has touched the state yet.
    void concurrentFirstUse()
    {
        constexpr int Threads = 8;
        // Sized before the threads start, so each one writes its own element and the vector never
        // reallocates under them.
        std::vector<Seen> seen(Threads);
        together(Threads, [&seen](int i) { firstUse(seen[i]); });
        for (const Seen& other : seen) {
            // Equal addresses in all eight records mean that no thread was handed a second
            // instance.
            QVERIFY(std::equal(std::begin(other.objects), std::end(other.objects), std::begin(seen[0].objects)));
            QVERIFY(std::equal(std::begin(other.sets), std::end(other.sets), std::begin(seen[0].sets)));
            QCOMPARE(other.toolBoard, seen[0].toolBoard);
        }
        // Built complete before anyone could read them.
        for (const Seen& other : seen) {
            QCOMPARE(static_cast<const QSet<quint8>*>(other.sets[0])->size(), 23);
            QCOMPARE(static_cast<const QSet<quint8>*>(other.sets[2])->size(), 15);
        }
    }

    // Holds only while no earlier slot has called a setter. Integers are widened to int because
    // QCOMPARE wants both sides to have the same type.
    void defaults()
    {
        const Settings* settings = Settings::instance();
        QCOMPARE(settings->coefficientOfVariation(), 0.1f);
        QCOMPARE(settings->maximumOutputPower(), 2.0e8f);
        QCOMPARE(int(settings->maximumStackings()), 5);
        QCOMPARE(int(settings->minimumStackings()), 3);
        QCOMPARE(settings->outputVoltage(), 100.0f);
        QCOMPARE(int(settings->pauseDelay()), 20);
        QCOMPARE(int(settings->pauseSamples()), 1);
        QCOMPARE(int(settings->pulseDelay()), 40);
        QCOMPARE(int(settings->pulseSamples()), 8);
        QCOMPARE(int(settings->selfPotentialSamples()), 5);
        QVERIFY(!settings->sixtySamplesPerSecond());
        QVERIFY(!settings->tanrow());
        QCOMPARE(int(Hubs::instance()->hubs()), 1);
        QVERIFY(!Hubs::instance()->extended());
        QVERIFY(ShortCircuit::instance()->shortCircuit());
        QVERIFY(!Support::instance()->ROff());
        // The value -1 is a marker: a failed lookup has to return false and leave the caller's
        // variable as it was.
        float factor = -1.0f;
        QVERIFY(!Factors::instance()->hardwareIdentifierFactor(9, factor));
        QCOMPARE(factor, -1.0f);
        QVERIFY(NoteBook::instance()->note().isNull());
        QVERIFY(Sensors::instance()->hubsSensorsData().isEmpty());
    }

    void hubs_data()
    {
        QTest::addColumn<int>("hubs");
        QTest::addColumn<bool>("extended");
        // The expected flag is true for 4 and for 0 but false for 1, so 0 counts as extended too.
        // The row for 1 comes last and leaves the hub count at its default.
        QTest::newRow("4") << 4 << true;
        QTest::newRow("0 is stored unchanged") << 0 << true;
        QTest::newRow("1") << 1 << false;
    }
    void hubs()
    {
        QFETCH(int, hubs);
        QFETCH(bool, extended);
        Hubs::instance()->setHubs(quint8(hubs));
        QCOMPARE(int(Hubs::instance()->hubs()), hubs);
        QCOMPARE(Hubs::instance()->extended(), extended);
    }

    void factors()
    {
        Factors* factors = Factors::instance();
        // Adding identifier 9 twice replaces the first factor: the lookup below gives 2.0, not
        // 1.5.
        factors->addHardwareIdentifierFactor(9, 1.5f);
        factors->addHardwareIdentifierFactor(9, 2.0f);
        factors->addHardwareIdentifierFactor(7, 0.25f);
        float factor = 0.0f;
        QVERIFY(factors->hardwareIdentifierFactor(9, factor));
        QCOMPARE(factor, 2.0f);
        QVERIFY(factors->hardwareIdentifierFactor(7, factor));
        QCOMPARE(factor, 0.25f);
        factors->clearHardwareIdentifiersFactors();
        QVERIFY(!factors->hardwareIdentifierFactor(9, factor));
        // Still 0.25 from the lookup of identifier 7, because the failed lookup after the clearing
        // does not touch it.
        QCOMPARE(factor, 0.25f);
    }

    void sensors()
    {
        Sensors* sensors = Sensors::instance();
        // Setting one value creates the entry for hub 2 and records which sensor has reported,
        // here number 3. The supply voltage set later adds number 0 to the same set.
        sensors->setBatteryCharge(2, true);
        QMap<quint8, SensorsData> data = sensors->hubsSensorsData();
        QCOMPARE(data.keys(), QList<quint8>{2});
        QCOMPARE(data[2].sensors(), QSet<quint8>{3});
        QVERIFY(data[2].batteryCharge());

        sensors->setExternalSupplyVoltage(2, 12000.0f);
        sensors->setInternalSupplyVoltage(0, 11500.0f);
        sensors->setCircuitBreaker(0, true);
        // The copy handed out earlier does not follow later changes.
        QCOMPARE(data[2].sensors(), QSet<quint8>{3});
        data = sensors->hubsSensorsData();
        QCOMPARE(data[2].sensors(), (QSet<quint8>{0, 3}));
        QCOMPARE(data[2].externalSupplyVoltage(), 12000.0f);
        QCOMPARE(data[0].sensors(), (QSet<quint8>{1, 2}));
        QCOMPARE(data[0].internalSupplyVoltage(), 11500.0f);
        QVERIFY(data[0].circuitBreaker());

        // Resetting a hub removes its whole entry instead of blanking its values, so the map ends
        // up empty.
        sensors->reset(2);
        sensors->reset(0);
        QVERIFY(sensors->hubsSensorsData().isEmpty());
    }

    void note()
    {
        NoteBook::instance()->setNote(QStringLiteral("A - B: 1:3 - 1:4"));
        QCOMPARE(NoteBook::instance()->note(), QStringLiteral("A - B: 1:3 - 1:4"));
        NoteBook::instance()->clear();
        // The cleared note must be null again, as at start, and not merely an empty string.
        QVERIFY(NoteBook::instance()->note().isNull());
    }

    // A plus run's hold on the count: what the run, the dispatcher that cuts
    // it off and the recovery after it each change.
    void plusClaim()
    {
        Hubs* const hubs = Hubs::instance();
        hubs->setHubs(1);
        {
            // Cut off once it may switch: the count goes back at once, the
            // hub stays for the recovery, and the run's late clean end
            // forgets nothing.
            Hubs::Claim claim;
            QVERIFY(hubs->raise(claim, 2));
            hubs->switching(claim);
            QCOMPARE(int(hubs->hubs()), 2);
            hubs->cutOff(claim);
            QCOMPARE(int(hubs->hubs()), 1);
            QCOMPARE(int(hubs->switchedHubs()), 2);
            hubs->lower(claim, true);
            QCOMPARE(int(hubs->hubs()), 1);
            QCOMPARE(int(hubs->switchedHubs()), 2);
            // A recovery that could not reset hub 1 keeps it; one that did
            // forgets it.
            hubs->recovered({});
            QCOMPARE(int(hubs->switchedHubs()), 2);
            hubs->recovered({1});
            QCOMPARE(int(hubs->switchedHubs()), 1);
        }
        {
            // Cut off before it raised: it raises nothing afterwards.
            Hubs::Claim claim;
            hubs->cutOff(claim);
            QVERIFY(!hubs->raise(claim, 2));
            hubs->switching(claim);
            QCOMPARE(int(hubs->hubs()), 1);
            QCOMPARE(int(hubs->switchedHubs()), 1);
            hubs->lower(claim, false);
            QCOMPARE(int(hubs->hubs()), 1);
        }
        {
            // A count set since the raise stays, at the cut as at the end;
            // a run cut off before it switched leaves no hub behind.
            Hubs::Claim claim;
            QVERIFY(hubs->raise(claim, 2));
            hubs->setHubs(3);
            hubs->cutOff(claim);
            QCOMPARE(int(hubs->hubs()), 3);
            hubs->setHubs(1);
            QCOMPARE(int(hubs->switchedHubs()), 1);
        }
        {
            // Two raises: the one cut off first leaves the second's count,
            // and the second's end puts back the count under both.
            Hubs::Claim first;
            Hubs::Claim second;
            QVERIFY(hubs->raise(first, 2));
            QVERIFY(hubs->raise(second, 2));
            hubs->cutOff(first);
            QCOMPARE(int(hubs->hubs()), 2);
            hubs->lower(second, true);
            QCOMPARE(int(hubs->hubs()), 1);
        }
    }

    // An abandoned task thread may still write while another thread reads;
    // under ThreadSanitizer every pair below must be free of races.
    void concurrentUse()
    {
        std::atomic<int> wrongReads{0};
        together(4, [&wrongReads](int i) {
            for (int n = 0; n < 500; ++n) {
                if (i % 2 == 0) {
                    Settings::instance()->setPulseSamples(quint16(n));
                    Settings::instance()->setSixtySamplesPerSecond(n % 2);
                    Factors::instance()->addHardwareIdentifierFactor(quint8(7 + n % 15), float(n));
                    Hubs::instance()->setHubs(quint8(1 + n % 3));
                    Hubs::Claim claim;
                    Hubs::instance()->raise(claim, 2);
                    Hubs::instance()->switching(claim);
                    if (n % 3 == 0)
                        Hubs::instance()->cutOff(claim);
                    Hubs::instance()->lower(claim, n % 2);
                    NoteBook::instance()->setNote(QString::number(n));
                    Sensors::instance()->reset(quint8(n % 4));
                    Sensors::instance()->setExternalSupplyVoltage(quint8(n % 4), float(n));
                    ShortCircuit::instance()->setShortCircuit(n % 2);
                    Support::instance()->setROff(n % 2);
                } else {
                    float factor = 0.0f;
                    Factors::instance()->hardwareIdentifierFactor(quint8(7 + n % 15), factor);
                    // A run that may have switched four hubs: whatever the
                    // others raise, lower, cut off or recover without
                    // resetting anything, the recovery still goes through
                    // all four.
                    Hubs::Claim claim;
                    Hubs::instance()->raise(claim, 4);
                    Hubs::instance()->switching(claim);
                    Hubs::instance()->recovered({});
                    // Qt Test's checks are not for other threads: count here.
                    const bool sane = Settings::instance()->pulseSamples() < 500
                        && Assistant::measurementTimeout(8) >= 148 && Assistant::validateHub(0)
                        && NoteBook::instance()->note().size() <= 3
                        && Sensors::instance()->hubsSensorsData().size() <= 4
                        && Hubs::instance()->switchedHubs() == 4;
                    if (!sane)
                        ++wrongReads;
                    Hubs::instance()->lower(claim, false);
                    ShortCircuit::instance()->shortCircuit();
                    Support::instance()->ROff();
                }
            }
        });
        QCOMPARE(wrongReads.load(), 0);
        Hubs::instance()->setHubs(1);
        Hubs::instance()->recovered({1, 2, 3});
        QCOMPARE(int(Hubs::instance()->switchedHubs()), 1);
        Settings::instance()->setSixtySamplesPerSecond(false);
    }
};

QTEST_GUILESS_MAIN(StateTest)
#include "tst_state.moc"
