/*
 * Checks the transport layer that the task threads use: sending commands, matching replies,
 * time-outs, the numbering of commands and the factory for bus devices. Most cases put their steps
 * into a ProbeThread body, which the harness runs against a scripted device. The device records
 * the written frames and answers each through its responder. When run returns, the case reads the
 * body's return value through outcome, the error text, and locals that the body filled by
 * reference. The numbering cases call the probe directly, without a bus.
 */
#include <QtTest>

#include "BusHarness.h"
#include "CanBusDeviceFactory.h"
#include "ProbeThread.h"
#include "ScriptedCanBusDevice.h"

#include <QElapsedTimer>

#include <map>
#include <thread>
#include <vector>

namespace {

QCanBusFrame frame(quint32 identifier, const char* hex)
{
    return QCanBusFrame(identifier, QByteArray::fromHex(hex));
}

} // namespace

class TransportTest : public QObject
{
    Q_OBJECT

private slots:
    void sendCommand_data()
    {
        QTest::addColumn<bool>("withIdentifier");
        QTest::addColumn<int>("hub");
        QTest::addColumn<int>("hardwareIdentifier");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("commandIdentifier");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<quint32>("frameIdentifier");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("frameText");
        // The frame identifier is hub * 100 + hardware identifier, here 1 * 100 + 3 = 103 or 0x67.
        // The payload is the command, then the command identifier, then the data.
        QTest::newRow("with identifier, no data") << true << 1 << 3 << 0x32 << 0x0c << QByteArray() << 103u
                                                 << QByteArray::fromHex("320c") << "[0x00000067|0x32.0x0c]";
        // The shorter overload leaves the command identifier out of the payload altogether instead
        // of sending a zero, so one byte remains.
        QTest::newRow("without identifier, no data") << false << 1 << 3 << 0x32 << 0 << QByteArray() << 103u
                                                     << QByteArray::fromHex("32") << "[0x00000067|0x32]";
        // Bytes from 0x80 upwards are negative where char is signed. They must reach the payload
        // unchanged and appear in the text with two digits, not as 0xffffff80.
        QTest::newRow("high bytes") << true << 2 << 23 << 0x80 << 0xfe << QByteArray::fromHex("80ff7f") << 223u
                                    << QByteArray::fromHex("80fe80ff7f") << "[0x000000df|0x80.0xfe.0x80.0xff.0x7f]";
        // Without a command identifier the data follows the command directly: 0x43, then 0x01 and
        // 0xf4.
        QTest::newRow("broadcast start") << false << 0 << 255 << 0x43 << 0 << QByteArray::fromHex("01f4") << 255u
                                         << QByteArray::fromHex("4301f4") << "[0x000000ff|0x43.0x01.0xf4]";
    }
    void sendCommand()
    {
        QFETCH(bool, withIdentifier);
        QFETCH(int, hub);
        QFETCH(int, hardwareIdentifier);
        QFETCH(int, command);
        QFETCH(int, commandIdentifier);
        QFETCH(QByteArray, data);
        QFETCH(quint32, frameIdentifier);
        QFETCH(QByteArray, payload);
        QFETCH(QString, frameText);
        // Captures copies, so the same body can run twice: once on a device that accepts the frame
        // and once on one that refuses it.
        auto body = [=](ProbeThread& probe) {
            return withIdentifier ? probe.sendCommand(hub, hardwareIdentifier, command, commandIdentifier, data)
                                  : probe.sendCommand(hub, hardwareIdentifier, command, data);
        };

        ScriptedCanBusDevice device;
        BusHarness harness(&device);
        ProbeThread accepted(body);
        // run and outcome are separate results: run must succeed even for the refused probe below,
        // whose outcome is false.
        QVERIFY(harness.run(&accepted));
        QVERIFY(accepted.outcome());
        QVERIFY(accepted.error().isEmpty());
        QCOMPARE(device.written().size(), 1);
        QCOMPARE(device.written().first().frameId(), frameIdentifier);
        QCOMPARE(device.written().first().payload(), payload);
        QVERIFY(!device.written().first().hasExtendedFrameFormat());

        // The same device and harness stay in use with a fresh probe, so the error checked below
        // can come from the refused write alone.
        device.setRefuseWrites(true);
        ProbeThread refused(body);
        QVERIFY(harness.run(&refused));
        QVERIFY(!refused.outcome());
        // The error has three lines: the text for the user, the place with the failed condition,
        // and the frame that was not sent.
        QCOMPARE(refused.error(),
                 QStringLiteral("Can not send frame\nThread::sendCommand, !writeCanBusFrameState()\n") + frameText);
    }

    // A thread cut off between two writes: its second write reaches nothing
    // and must fail instead of reporting the first write's success.
    void abandonedThreadFailsToSend()
    {
        ScriptedCanBusDevice device;
        BusHarness harness(&device);
        // The responder runs while the first write is being answered, which places the cut exactly
        // between the two writes.
        device.setResponder([&](const QCanBusFrame&) {
            harness.abandon();
            return QList<QCanBusFrame>();
        });
        bool first = false;
        ProbeThread probe([&](ProbeThread& p) {
            first = p.sendCommand(0, 1, 0x24, 7, QByteArray());
            return p.sendCommand(0, 1, 0x23, 8, QByteArray());
        });
        QVERIFY(harness.run(&probe));
        QVERIFY(!probe.outcome());
        QVERIFY(first);
        QCOMPARE(device.written().size(), 1);
        QVERIFY(probe.error().startsWith(QStringLiteral("Can not send frame\n")));
        // The text names the second command, 0x23 with identifier 8, so the failure belongs to the
        // write after the cut.
        QVERIFY(probe.error().endsWith(QStringLiteral("[0x00000001|0x23.0x08]")));
    }

    // A reply is written as its frame identifier in decimal, a space and the payload in hex: "9
    // 4c05abcd" is module 9 on hub 0, code 0x4c, command identifier 0x05 and the data ab cd. The
    // size of the data column tells the wait how many data bytes to expect.
    void replyMatching_data()
    {
        QTest::addColumn<int>("commandIdentifier");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArray>("received");
        // The awaited reply: module (0, 9), code 0x4c, two data bytes.
        QTest::newRow("match") << 0x05 << QByteArray(2, 0) << QStringList{"9 4c05abcd"} << true
                               << QByteArray::fromHex("abcd");
        // 10 is another module on the same hub and 109 is module 9 on hub 1, so neither half of
        // the identifier may be ignored.
        QTest::newRow("wrong frame identifier")
            << 0x05 << QByteArray(2, 0) << QStringList{"10 4c05abcd", "109 4c05abcd"}
            << false << QByteArray();
        QTest::newRow("wrong code") << 0x05 << QByteArray(2, 0) << QStringList{"9 4b05abcd"}
                                    << false << QByteArray();
        // 0x85 differs from 0x05 in the top bit alone, so a comparison that drops this bit would
        // fail here.
        QTest::newRow("wrong command identifier")
            << 0x05 << QByteArray(2, 0) << QStringList{"9 4c06abcd", "9 4c85abcd"} << false
            << QByteArray();
        // The length must match exactly: a longer reply is not cut to the awaited size but passed
        // over.
        QTest::newRow("longer") << 0x05 << QByteArray(2, 0) << QStringList{"9 4c05abcdef"} << false
                                << QByteArray();
        QTest::newRow("shorter") << 0x05 << QByteArray(2, 0) << QStringList{"9 4c05ab"} << false
                                 << QByteArray();
        QTest::newRow("no data awaited, three bytes")
            << 0x05 << QByteArray() << QStringList{"9 4c0500"} << false << QByteArray();
        // Passing over the unrelated frame must not end the wait, and the first match wins: the
        // data is 0102, not the 0304 of the duplicate.
        QTest::newRow("unrelated, reply, duplicate")
            << 0x05 << QByteArray(2, 0)
            << QStringList{"9 4a010203", "9 4c050102", "9 4c050304"} << true
            << QByteArray::fromHex("0102");
        // From 0x80 on, a signed byte compared with the int identifier would never be equal; these
        // three rows cover that half of the range.
        QTest::newRow("identifier 0x80") << 0x80 << QByteArray(2, 0) << QStringList{"9 4c808001"}
                                         << true << QByteArray::fromHex("8001");
        QTest::newRow("identifier 0xfe") << 0xfe << QByteArray(2, 0) << QStringList{"9 4cfeffff"}
                                         << true << QByteArray::fromHex("ffff");
        QTest::newRow("identifier 0xff") << 0xff << QByteArray() << QStringList{"9 4cff"} << true
                                         << QByteArray();
    }
    void replyMatching()
    {
        QFETCH(int, commandIdentifier);
        QFETCH(QByteArray, data);
        QFETCH(QStringList, replies);
        QFETCH(bool, accepted);
        QFETCH(QByteArray, received);
        ScriptedCanBusDevice device;
        device.setResponder([&](const QCanBusFrame&) { return ScriptedCanBusDevice::frames(replies); });
        BusHarness harness(&device);
        // Goes in as zero bytes of the awaited size and comes out as the received data. After a
        // failed wait it must still hold what went in.
        QByteArray reply = data;
        // Starts as true so that the case fails if the body never reaches the second wait.
        bool again = true;
        ProbeThread probe([&](ProbeThread& p) {
            const bool result = p.sendCommand(0, 9, 0x45, commandIdentifier, QByteArray())
                                && p.waitMessage(0, 9, 0x4c, commandIdentifier, 15, reply);
            // Whatever followed in the same take is gone.
            QByteArray second = data;
            again = p.waitMessage(0, 9, 0x4c, commandIdentifier, 15, second);
            return result;
        });
        QVERIFY(harness.run(&probe));
        QCOMPARE(probe.outcome(), accepted);
        QVERIFY(!again);
        QCOMPARE(reply, accepted ? received : data);
    }

    // A reply that comes after its wait ran out is dropped by the next wait.
    void lateReplyDropped()
    {
        ScriptedCanBusDevice device;
        // Byte 1 of the payload is the command identifier. The first command, 0x20, gets no
        // answer; the second, 0x21, brings the overdue reply to the first and then its own.
        device.setResponder([](const QCanBusFrame& written) {
            if (written.payload().at(1) == char(0x21))
                return QList<QCanBusFrame>{frame(1, "2f2001"), frame(1, "2b21")};
            return QList<QCanBusFrame>();
        });
        BusHarness harness(&device);
        // Starts as true, so a body that leaves early cannot pass for a dropped reply.
        bool late = true;
        ProbeThread probe([&](ProbeThread& p) {
            if (!p.sendCommand(0, 1, 0x20, 0x20, QByteArray::fromHex("0033")))
                return false;
            QByteArray changed(1, 0);
            if (p.waitMessage(0, 1, 0x2f, 0x20, 15, changed))
                return false;
            // The wait for 0x2b has to go past the overdue 0x2f frame, which comes before it, and
            // that is where the frame is dropped.
            if (!p.sendCommand(0, 1, 0x24, 0x21, QByteArray()) || !p.waitMessage(0, 1, 0x2b, 0x21, 15))
                return false;
            late = p.waitMessage(0, 1, 0x2f, 0x20, 15, changed);
            return true;
        });
        QVERIFY(harness.run(&probe));
        QVERIFY(probe.outcome());
        QVERIFY(!late);
    }

    void timeOut_data()
    {
        QTest::addColumn<int>("hub");
        QTest::addColumn<int>("hardwareIdentifier");
        QTest::addColumn<int>("message");
        QTest::addColumn<int>("commandIdentifier");
        QTest::addColumn<int>("timeOut");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("device");
        // The limit is the time-out plus 20 ms for each hub number: 15 + 2 * 20 = 55. The text
        // shows every awaited data byte as 0xXX, since its value is not known.
        QTest::newRow("hub 2 adds 40") << 2 << 0 << 0x1f << 0x81 << 15 << 2 << 55
                                       << "[3] Supply manager [0x000000c8|0x1f.0x81.0xXX.0xXX]";
        QTest::newRow("no data") << 0 << 1 << 0x2e << 0xfe << 10 << 0 << 10 << "[1] Transmitter [0x00000001|0x2e.0xfe]";
        QTest::newRow("hub 1 switch") << 1 << 6 << 0x3d << 0x00 << 15 << 0 << 35 << "[2] Switch #4 [0x0000006a|0x3d.0x00]";
    }
    void timeOut()
    {
        QFETCH(int, hub);
        QFETCH(int, hardwareIdentifier);
        QFETCH(int, message);
        QFETCH(int, commandIdentifier);
        QFETCH(int, timeOut);
        QFETCH(int, size);
        QFETCH(int, limit);
        QFETCH(QString, device);
        ScriptedCanBusDevice bus;
        BusHarness harness(&bus);
        // A recognisable filling, so that a wait which writes to the buffer before it fails is
        // noticed.
        QByteArray data(size, char(0x5a));
        qint64 elapsed = 0;
        ProbeThread probe([&](ProbeThread& p) {
            QElapsedTimer timer;
            timer.start();
            const bool result = p.waitMessage(hub, hardwareIdentifier, message, commandIdentifier, timeOut, data);
            elapsed = timer.elapsed();
            return result;
        });
        QVERIFY(harness.run(&probe));
        QVERIFY(!probe.outcome());
        QVERIFY2(elapsed >= limit, qPrintable(QString::number(elapsed)));
        // The upper bound is loose because a busy machine may wake the thread late: for a limit of
        // 55 ms, less than 550 ms is accepted.
        QVERIFY2(elapsed < 10 * limit, qPrintable(QString::number(elapsed)));
        QCOMPARE(data, QByteArray(size, char(0x5a)));
        // The error quotes the limit after the hub's share was added, not the time-out that the
        // caller passed.
        QCOMPARE(probe.error(), QStringLiteral("Can not receive frame\nThread::waitMessage, timeOut == %1, "
                                               "time.elapsed() >= timeOut\n")
                                        .arg(limit)
                                    + device);
    }

    void commandIdentifierSequence()
    {
        ProbeThread probe;
        quint8 previous = probe.newCommandIdentifier();
        // One round has 255 values, 0 to 254, so 600 draws pass the wrap at least twice wherever
        // the sequence happens to start.
        for (int i = 0; i < 600; ++i) {
            const quint8 next = probe.newCommandIdentifier();
            QCOMPARE(int(next), previous == 254 ? 0 : previous + 1);
            previous = next;
        }
    }

    // Threads drawing at the same moment get exactly the values of the
    // sequence, each once, and never 255.
    void commandIdentifiersFromSeveralThreads()
    {
        ProbeThread probe;
        const quint8 start = probe.newCommandIdentifier();
        constexpr int threads = 4;
        constexpr int draws = 1000;
        // Sized before the threads start, and each worker appends to its own inner vector, so the
        // bookkeeping needs no lock and the numbering alone is under test.
        std::vector<std::vector<quint8>> drawn(threads);
        std::vector<std::thread> workers;
        // t is captured by value, because the loop changes it while the workers already run.
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                for (int i = 0; i < draws; ++i)
                    drawn[t].push_back(probe.newCommandIdentifier());
            });
        for (std::thread& worker : workers)
            worker.join();

        std::map<int, int> got;
        for (const auto& values : drawn)
            for (const quint8 value : values)
                ++got[value];
        // Which thread got which value is open, so only the totals are compared. 4000 draws are 15
        // full rounds of 255 plus 175, so 175 values must occur 16 times and the other 80 values
        // 15 times.
        std::map<int, int> expected;
        int value = start;
        for (int i = 0; i < threads * draws; ++i) {
            value = value == 254 ? 0 : value + 1;
            ++expected[value];
        }
        QVERIFY(got.find(255) == got.end());
        QVERIFY(got == expected);
        // The next draw continues right after the last expected value, so no step was lost or
        // taken twice.
        QCOMPARE(int(probe.newCommandIdentifier()), value == 254 ? 0 : value + 1);
    }

    void deviceFactory()
    {
        ScriptedCanBusDevice scripted;
        QString* asked = nullptr;
        CanBusDeviceFactory::setFactory([&](QString* errorString) -> QCanBusDevice* {
            asked = errorString;
            return &scripted;
        });
        QString error;
        QCOMPARE(CanBusDeviceFactory::create(&error), &scripted);
        QCOMPARE(asked, &error);
        // An empty function takes the scripted device out of use again. The installed lambda
        // refers to locals of this case, so it must not stay behind when the case returns.
        CanBusDeviceFactory::setFactory({});
        // The caller owns this device and deletes it below. The scripted one is a local variable
        // and must never be deleted through the pointer.
        QCanBusDevice* device = CanBusDeviceFactory::create(nullptr);
        QVERIFY(device != &scripted);
        delete device;
    }
};

QTEST_GUILESS_MAIN(TransportTest)
#include "tst_transport.moc"
