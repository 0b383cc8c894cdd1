/*
 * Drives a simulated CAN instrument through its QCanBusDevice interface and compares its replies,
 * fault messages, module states and sample streams with fixed frames or with a half-space ground
 * model. A command goes out through writeFrame(), the answer arrives later through the event loop,
 * and the tests read both from the instrument's written() and sent() logs. Because the helpers
 * count new entries in sent(), replies to earlier commands must have arrived before the next
 * exchange takes its starting count. The last test joins these pieces: it routes electrodes,
 * pulses in both directions, converts the samples and recovers the model's resistivity.
 */
#include <QtTest>

#include "BusLog.h"
#include "HalfSpaceModel.h"
#include "Hardware.h"
#include "SimulatedInstrument.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

// QList<HubElectrode> can serve as a test data column once its element type is known to the
// meta-type system; wennerArray_data() needs that.
Q_DECLARE_METATYPE(HubElectrode)

using Fault = SimulatedInstrument::ReplyFault;

namespace {

constexpr double Pi = 3.14159265358979323846;

// Builds a command from its hex text, two digits for a byte, so the tests can show payloads as
// they stand on the bus.
QCanBusFrame frame(quint32 frameId, const char* hex)
{
    return QCanBusFrame(frameId, QByteArray::fromHex(hex));
}

// Takes the 24-bit big-endian two's complement number from bytes 1 to 3 of a sample; byte 0 is the
// message code. The bytes ff ff fe give 16777214, which is at least 0x800000, so 16777216 is taken
// off and -2 remains. The payload must have at least four bytes.
qint32 count(const QCanBusFrame& sample)
{
    // The casts to quint8 below matter: where char is signed, a byte such as 0xff would otherwise
    // extend its sign over the higher bits.
    const QByteArray p = sample.payload();
    const qint32 raw = qint32(quint8(p[1])) << 16 | qint32(quint8(p[2])) << 8 | quint8(p[3]);
    return raw >= 0x800000 ? raw - 0x1000000 : raw;
}

// A frame's time stamp in milliseconds with its fraction kept; the tests use differences of two
// such values.
double ms(const QCanBusFrame& f)
{
    return f.timeStamp().seconds() * 1000.0 + f.timeStamp().microSeconds() / 1000.0;
}

} // namespace

// The helpers check with QVERIFY and QCOMPARE, which on failure return from the helper alone. The
// test is then marked as failed, yet its calling function runs on, so callers must cope with
// outputs that were not set.
class SimulatorTest : public QObject
{
    Q_OBJECT

private:
    // Replaced by init() before each test and destroyed by cleanup(), so logs, relays and armed
    // faults do not carry over from one test to another.
    std::unique_ptr<SimulatedInstrument> m_sim;

    // Writes one frame and returns what the instrument sends within waitMs
    // (returning early once `expected` frames came).
    QList<QCanBusFrame> exchange(const QCanBusFrame& command, int expected = 1, int waitMs = 1000)
    {
        // Taken before the write, so that the reply is sure to lie behind it. A reply still due
        // from an earlier send() would be counted as this command's.
        const int before = m_sim->sent().size();
        // A refused write gives an empty list, which the caller can't tell from a command without
        // reply.
        if (!m_sim->writeFrame(command))
            return {};
        (void)QTest::qWaitFor([&] { return m_sim->sent().size() - before >= expected; }, waitMs);
        // Holds whatever came since the starting count: fewer frames than expected after a
        // time-out, or more if several arrived together.
        return m_sim->sent().mid(before);
    }

    // Writes without waiting for the reply. A test that counts frames afterwards has to let the
    // replies come in first, as with QTRY_COMPARE on sent().size().
    void send(quint32 frameId, const char* hex)
    {
        QVERIFY(m_sim->writeFrame(frame(frameId, hex)));
    }

    // Puts two electrodes on one switch row, with the row-offs when they lie
    // on different hubs.
    void route(int row, const HubElectrode& first, const HubElectrode& second)
    {
        // Each electrode takes one configuration command: code 30, an identifier, the row and the
        // relay. Electrode 0 of hub 1 on row 0 becomes frame 103 with payload 30010000.
        for (const HubElectrode& e : {first, second}) {
            // Climbs from block 3 to the first block whose last relay is not below the electrode.
            // An electrode above the last entry of LastRelays would run past the table, so callers
            // must pass relays that exist.
            int block = 3;
            while (e.electrode() > Hardware::Switch::Property::LastRelays[block - 3])
                ++block;
            QVERIFY(m_sim->writeFrame(QCanBusFrame(e.hub() * 100 + block,
                                                   QByteArray::fromHex("3001") + char(row) + char(e.electrode()))));
        }
        // The row-offs follow the order of the arguments, not that of the hub numbers: block 6 on
        // the first electrode's hub, block 3 on the second's. Swapping the arguments therefore
        // changes which blocks are addressed.
        if (first.hub() != second.hub()) {
            QVERIFY(m_sim->writeFrame(QCanBusFrame(first.hub() * 100 + 6, QByteArray::fromHex("3301") + char(row))));
            QVERIFY(m_sim->writeFrame(QCanBusFrame(second.hub() * 100 + 3, QByteArray::fromHex("3301") + char(row))));
        }
    }

    // Asks a receiver for its calibration factor. The reply holds the code, the identifier and
    // four bytes of a big-endian float: 3b23d70a, as in the row "receiver factor", is 0.0025.
    float factor(quint8 id)
    {
        // No samples may be streaming here, since a sample arriving first would be taken for the
        // reply.
        const QList<QCanBusFrame> reply = exchange(frame(id, "4509"));
        // NaN makes the comparisons computed from it false, so a missing factor fails the test
        // instead of passing as a number.
        if (reply.size() != 1 || reply[0].payload().size() != 6)
            return std::nanf("");
        const QByteArray p = reply[0].payload();
        const quint32 bits = quint32(quint8(p[2])) << 24 | quint32(quint8(p[3])) << 16 | quint32(quint8(p[4])) << 8
            | quint8(p[5]);
        float value;
        // Copies the bit pattern into the float; a pointer cast would break the aliasing rules,
        // and a plain conversion would change the value.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // One sample of receivers 7, 8 and the channel receiver, converted.
    void measure(quint8 channelId, double& current, double& voltage, double& potential)
    {
        // Frame 255 addresses the receivers together and 0001 asks for one sample, so exactly
        // three frames come if the three receivers, and no others, are on. The outputs keep their
        // old values when the count is wrong.
        const QList<QCanBusFrame> samples = exchange(frame(255, "430001"), 3);
        QCOMPARE(samples.size(), 3);
        for (const QCanBusFrame& s : samples) {
            // The factor is fetched only after all three samples are in, so its reply can't mix
            // with them. For a factor of 0.0025, a count of -2 becomes -0.005.
            const double value = count(s) * double(factor(quint8(s.frameId())));
            if (s.frameId() == 7)
                current = value * 2.0;
            else if (s.frameId() == 8)
                voltage = value;
            else if (s.frameId() == channelId)
                potential = value;
        }
    }

private slots:
    void initTestCase()
    {
        // QSignalSpy can record the argument of errorOccurred only if its type is registered;
        // refusesWrites() reads it back.
        qRegisterMetaType<QCanBusDevice::CanBusError>();
    }

    // Runs before each test and each data row, so a row may change hubs, delays or faults without
    // undoing it.
    void init()
    {
        m_sim = std::make_unique<SimulatedInstrument>();
        QVERIFY(m_sim->connectDevice());
        QCOMPARE(m_sim->state(), QCanBusDevice::ConnectedState);
    }

    // Runs after a failed test too, which ends delivery from that instrument before the next one
    // is made.
    void cleanup()
    {
        m_sim.reset();
    }

    // Rows of hub count, frame, command and expected reply; an empty reply means the instrument
    // must stay silent. Where there is a reply, its second byte repeats the command's second byte,
    // which ties the two together.
    void answersCommands_data()
    {
        QTest::addColumn<int>("hubs");
        QTest::addColumn<quint32>("frameId");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("reply");
        const auto row = [](const char* name, int hubs, quint32 id, const char* command, const char* reply) {
            QTest::newRow(name) << hubs << id << QByteArray::fromHex(command) << QByteArray::fromHex(reply);
        };
        row("ping receiver", 1, 9, "000c", "0f0c");
        row("firmware", 1, 22, "0107", "0e070100");
        row("external supply", 1, 0, "1001", "1f0130d4");
        row("supply write", 1, 0, "17050112ff", "0a05");
        row("voltage index changed", 1, 1, "20420033", "2f4201");
        row("positive pulse", 1, 1, "2143", "2e43");
        row("negative pulse", 1, 1, "2244", "2d44");
        row("controller on", 1, 2, "500901", "5f0901");
        row("controller positive", 1, 2, "510a", "5e0a");
        row("switch configure", 1, 4, "30110310", "3f11");
        row("row-off block 4", 1, 6, "331200", "3c12");
        row("receiver rate", 1, 8, "411301", "4e1301");
        row("receiver factor", 1, 9, "4514", "4c143b23d70a");
        // Modules of hub 1 are numbered from 100, so frame 123 is its module 23. The row needs two
        // hubs, as "absent hub" below shows for frame 100 with one.
        row("second hub transceiver", 2, 123, "0015", "0f15");
        row("second hub switch", 2, 103, "32ff", "3dff");
        row("absent transmitter of hub 1", 2, 101, "2416", "");
        row("absent hub", 1, 100, "0017", "");
        // The same code as in "voltage index changed", but one byte short: a command of the wrong
        // length gets no reply.
        row("wrong length", 1, 1, "201801", "");
        row("row-off block 2", 1, 4, "331900", "");
        // The last byte is the relay, here 16, sent to block 3. route() avoids this silence by
        // choosing the block from LastRelays.
        row("relay of another block", 1, 3, "301a0010", "");
    }

    void answersCommands()
    {
        QFETCH(int, hubs);
        QFETCH(quint32, frameId);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, reply);
        m_sim->setHubs(hubs);
        // Silence can only be shown by waiting the full time, so those rows wait 40 ms; the others
        // return as soon as the reply is in and may take up to a second.
        const QList<QCanBusFrame> sent = exchange(QCanBusFrame(frameId, command), 1, reply.isEmpty() ? 40 : 1000);
        if (reply.isEmpty()) {
            QVERIFY(sent.isEmpty());
            return;
        }
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].frameId(), frameId);
        QCOMPARE(sent[0].payload(), reply);
        QVERIFY(m_sim->protocolErrors().isEmpty());
    }

    // The tests read the voltage index that the transmitter took from the
    // log: the same code byte to hub 1, which has no transmitter, or to a
    // switch block sets nothing.
    void voltageIndicesAreTheTransmitters()
    {
        m_sim->setHubs(2);
        send(101, "20010033");
        send(3, "20020034");
        // The last two bytes are the index, 0x0035. Had either earlier command been taken, its
        // 0x33 or 0x34 would show up in the list from the log below.
        QCOMPARE(exchange(frame(1, "20030035")).size(), 1);
        QCOMPARE(m_sim->voltageIndex(), quint16(0x35));
        QCOMPARE(BusLog::voltageIndices(m_sim->written()), QList<int>{0x35});
    }

    void deliversLikeADevice()
    {
        // Checks the contract of a QCanBusDevice: framesWritten comes during the write,
        // framesReceived later from the event loop, and received frames wait in a queue until they
        // are read.
        QSignalSpy received(m_sim.get(), &QCanBusDevice::framesReceived);
        QSignalSpy written(m_sim.get(), &QCanBusDevice::framesWritten);
        send(0, "0001");
        QCOMPARE(received.size(), 0); // never from inside writeFrame
        QCOMPARE(written.size(), 1);
        QVERIFY(received.wait(1000));
        QCOMPARE(m_sim->framesAvailable(), 1);
        // Reading empties the receive queue but leaves the instrument's own logs alone, which is
        // why written() still holds the command.
        const QVector<QCanBusFrame> frames = m_sim->readAllFrames();
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames[0].payload(), QByteArray::fromHex("0f01"));
        QCOMPARE(m_sim->framesAvailable(), 0);
        QCOMPARE(m_sim->written().size(), 1);
        QCOMPARE(m_sim->written()[0].payload(), QByteArray::fromHex("0001"));

        m_sim->disconnectDevice();
        QCOMPARE(m_sim->state(), QCanBusDevice::UnconnectedState);
        QVERIFY(!m_sim->writeFrame(frame(0, "0002")));
    }

    void injectsReplyFaults_data()
    {
        // The sound reply to the command 20210100 is 2f2101. The rows alter it one way at a time:
        // 00 added, the last byte dropped, identifier 21 turned into 22, code 2f into 30, or the
        // whole frame sent twice.
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QList<QByteArray>>("replies");
        const auto hex = [](const char* h) { return QByteArray::fromHex(h); };
        QTest::newRow("silent") << Fault::Silent << QList<QByteArray>{};
        QTest::newRow("reply lost") << Fault::ReplyLost << QList<QByteArray>{};
        QTest::newRow("extra byte") << Fault::ExtraByte << QList<QByteArray>{hex("2f210100")};
        QTest::newRow("missing byte") << Fault::MissingByte << QList<QByteArray>{hex("2f21")};
        QTest::newRow("wrong identifier") << Fault::WrongCommandIdentifier << QList<QByteArray>{hex("2f2201")};
        QTest::newRow("wrong code") << Fault::WrongCode << QList<QByteArray>{hex("302101")};
        QTest::newRow("duplicate") << Fault::Duplicate << QList<QByteArray>{hex("2f2101"), hex("2f2101")};
    }

    void injectsReplyFaults()
    {
        QFETCH(Fault, fault);
        QFETCH(QList<QByteArray>, replies);
        // Arms the fault for hub 0, module 1 and a single command, so the exchange that follows
        // uses it up.
        m_sim->setReplyFault(0, 1, fault, 1);
        (void)exchange(frame(1, "20210100"), replies.size(), 1000);
        // With no replies expected, exchange() returns at once, so this wait is also what gives an
        // unwanted reply its chance to appear.
        QTest::qWait(40); // room for a frame too many
        const QList<QCanBusFrame> sent = m_sim->sent();
        QCOMPARE(sent.size(), replies.size());
        for (int i = 0; i < replies.size(); ++i)
            QCOMPARE(sent[i].payload(), replies[i]);
        // Silent loses the command, every other fault lets it act.
        QCOMPARE(m_sim->voltageIndex(), quint16(fault == Fault::Silent ? 0 : 0x100));
        // Only the next command was hit.
        const QList<QCanBusFrame> after = exchange(frame(1, "2122"));
        // The second command must be answered normally, which shows that the fault does not
        // outlast its count of one.
        QCOMPARE(after.size(), 1);
        QCOMPARE(after[0].payload(), QByteArray::fromHex("2e22"));
    }

    void resetsModules()
    {
        // Puts something in each kind of module to be cleared: a positive pulse, receiver 13 on,
        // and relay 5 of row 0 configured with code 30 and then applied with 31. Each command
        // waits for its reply, so they act in this order.
        const QList<QPair<quint32, const char*>> setUp = {{1, "21e1"}, {13, "40e201"}, {3, "30e30005"}, {3, "31e4"}};
        for (const auto& command : setUp)
            QCOMPARE(exchange(frame(command.first, command.second)).size(), 1);
        QCOMPARE(m_sim->transmitterPolarity(), 1);
        QVERIFY(m_sim->receiverOn(13));
        QVERIFY(m_sim->relay(0, 0, 5));
        // Code 32 resets the switch block it is sent to; code 12, sent to module 0 below, clears
        // the transmitter's polarity and the receiver.
        QCOMPARE(exchange(frame(3, "32e4")).size(), 1);
        QVERIFY(!m_sim->relay(0, 0, 5));
        QVERIFY(!m_sim->relay(0, 0, 5, false));
        QCOMPARE(exchange(frame(0, "12e5")).size(), 1);
        QCOMPARE(m_sim->transmitterPolarity(), 0);
        QVERIFY(!m_sim->receiverOn(13));
    }

    void delaysReplies()
    {
        m_sim->setReplyDelay(0, 2, 30);
        const QList<QCanBusFrame> sent = exchange(frame(2, "5305"));
        QCOMPARE(sent.size(), 1);
        // Compares the stamps in the two logs rather than the time the test noticed the reply, so
        // event loop delays in the test don't count. The lower limit allows 1 ms of slack, the
        // upper one a busy machine.
        const double late = ms(sent[0]) - ms(m_sim->written().last());
        QVERIFY2(late >= 29.0 && late < 300.0, qPrintable(QString::number(late)));
    }

    void sendsFaultMessages()
    {
        send(1, "2101");
        QTRY_COMPARE(m_sim->sent().size(), 1);
        // An unasked message, sent without any command. It also ends the pulse, so the polarity
        // read afterwards is 0.
        m_sim->sendTransmitterOff(Hardware::Transmitter::Fail::LongPulse);
        QTRY_COMPARE(m_sim->sent().size(), 2);
        QCOMPARE(m_sim->sent()[1].frameId(), 1u);
        QCOMPARE(m_sim->sent()[1].payload(), QByteArray::fromHex("2a01"));
        QCOMPARE(m_sim->transmitterPolarity(), 0);

        // Armed to follow the reply to the next positive pulse.
        m_sim->sendAfter(0, 2, Hardware::TransmitterController::Command::TCAB, QByteArray::fromHex("5b00"));
        // Two frames are awaited, and their order matters: the armed message must come after the
        // reply 5e02, not in place of it or before it.
        const QList<QCanBusFrame> sent = exchange(frame(2, "5102"), 2);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].payload(), QByteArray::fromHex("5e02"));
        QCOMPARE(sent[1].payload(), QByteArray::fromHex("5b00"));
    }

    void signalsFromItsOwnThread()
    {
        QThread* const main = QThread::currentThread();
        QList<QThread*> receivedIn;
        QList<QThread*> errorIn;
        // A direct connection runs the lambda in whichever thread emits. A queued one would always
        // run it in the main thread and hide a signal sent from the wrong thread.
        connect(m_sim.get(), &QCanBusDevice::framesReceived, this, [&] { receivedIn.append(QThread::currentThread()); },
                Qt::DirectConnection);
        connect(m_sim.get(), &QCanBusDevice::errorOccurred, this, [&] { errorIn.append(QThread::currentThread()); },
                Qt::DirectConnection);
        // Calls the instrument from a second thread while the main thread writes commands: 20
        // fault messages here and 20 replies to the writes below make the 40 frames expected.
        std::thread other([this] {
            for (int i = 0; i < 20; ++i) {
                m_sim->sendTransmitterControllerOff(Hardware::TransmitterController::Fail::LongPulse);
                m_sim->setReplyDelay(0, 0, i % 2);
                (void)m_sim->written();
                (void)m_sim->outputCurrent();
            }
            m_sim->raiseError(QCanBusDevice::ReadError, QStringLiteral("bus off"));
        });
        for (int i = 0; i < 20; ++i)
            send(0, "0003");
        // Joined before the checks, so that all calls from the other thread have been made; what
        // they queued is then delivered by the event loop inside QTRY_COMPARE.
        other.join();
        QTRY_COMPARE(m_sim->sent().size(), 40);
        QTRY_COMPARE(errorIn.size(), 1);
        QVERIFY(!receivedIn.isEmpty());
        for (QThread* thread : receivedIn + errorIn)
            QCOMPARE(thread, main);
    }

    void refusesWrites_data()
    {
        QTest::addColumn<bool>("signalError");
        QTest::newRow("with error signal") << true;
        QTest::newRow("silently") << false;
    }

    void refusesWrites()
    {
        QFETCH(bool, signalError);
        QSignalSpy errors(m_sim.get(), &QCanBusDevice::errorOccurred);
        // Refuses one write and then lets them pass again. A refused frame goes into refused(),
        // not written(), so the log of commands holds only what was accepted.
        m_sim->refuseWrites(1, signalError);
        QVERIFY(!m_sim->writeFrame(frame(0, "0001")));
        QCOMPARE(errors.size(), signalError ? 1 : 0);
        if (signalError)
            QCOMPARE(errors[0][0].value<QCanBusDevice::CanBusError>(), QCanBusDevice::WriteError);
        QCOMPARE(m_sim->refused().size(), 1);
        QVERIFY(m_sim->written().isEmpty());
        QVERIFY(m_sim->writeFrame(frame(0, "0002")));

        m_sim->raiseError(QCanBusDevice::ReadError, QStringLiteral("bus off"));
        QCOMPARE(errors.last()[0].value<QCanBusDevice::CanBusError>(), QCanBusDevice::ReadError);
        QCOMPARE(m_sim->errorString(), QStringLiteral("bus off"));

        // A frame above 8 bytes is a flexible-data-rate frame: refused.
        QVERIFY(!m_sim->writeFrame(QCanBusFrame(0, QByteArray(9, '\0'))));
        QCOMPARE(errors.last()[0].value<QCanBusDevice::CanBusError>(), QCanBusDevice::WriteError);
    }

    void streamsSamples_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<double>("period");
        QTest::newRow("50 per second") << 0 << 20.0;
        QTest::newRow("60 per second") << 1 << 50.0 / 3.0;
    }

    void streamsSamples()
    {
        QFETCH(int, rate);
        QFETCH(double, period);
        for (quint32 id : {7u, 12u}) {
            send(id, "400101");
            // Appends the rate as a raw byte and turns the whole back into hex, because send()
            // takes hex text. The temporary array lives until the call has ended.
            send(id, QByteArray::fromHex("4102").append(char(rate)).toHex().constData());
        }
        // Two receivers with two commands each give four replies. They must be in before the log
        // is cleared, or they would be counted as samples.
        QTRY_COMPARE(m_sim->sent().size(), 4);
        m_sim->clearLog();
        constexpr int samples = 6;
        send(255, "430006");
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->sent().size(), 2 * samples, 5000);
        // After clearLog() the first written frame is the start command, so the span runs from the
        // start and not from the first sample.
        const double start = ms(m_sim->written().first());
        const QList<QCanBusFrame> sent = m_sim->sent();
        for (const QCanBusFrame& s : sent) {
            QVERIFY(s.frameId() == 7 || s.frameId() == 12);
            QCOMPARE(s.payload().size(), 4);
            QCOMPARE(quint8(s.payload()[0]), Hardware::Receiver::Message::RSample);
        }
        // The last sample is due after `samples` periods; a loaded machine may
        // add to that, never take from it.
        const double span = ms(sent.last()) - start;
        // At 50 samples per second six periods are 120 ms, so the span must lie between 119 and
        // 1200 ms.
        QVERIFY2(span >= samples * period - 1.0 && span < 10 * samples * period, qPrintable(QString::number(span)));
        // Three further periods would show a seventh sample if the stream did not end by itself.
        QTest::qWait(int(3 * period));
        QCOMPARE(m_sim->sent().size(), 2 * samples);
        QVERIFY(!m_sim->streaming());
    }

    void stopsAndFastSampling()
    {
        send(9, "400101");
        QTRY_COMPARE(m_sim->sent().size(), 1);
        // 01f4 asks for 500 samples, far more than can come before the stop, so the stream can end
        // early only through the command 44.
        send(255, "4301f4");
        QTRY_VERIFY(m_sim->sent().size() >= 3);
        send(255, "44");
        // Read right after the stop, before the event loop runs again; the count must not grow,
        // which also shows that the stop has no reply.
        const int stopped = m_sim->sent().size();
        QTest::qWait(80);
        QCOMPARE(m_sim->sent().size(), stopped);
        QVERIFY(!m_sim->streaming());

        m_sim->setFastSampling(true);
        m_sim->clearLog();
        QSignalSpy received(m_sim.get(), &QCanBusDevice::framesReceived);
        send(255, "4301f4");
        QVERIFY(received.wait(1000));
        // With fast sampling the whole 500 are in the log by the first delivery, although at 50
        // per second they would take 10 s.
        QCOMPARE(m_sim->sent().size(), 500);
    }

    // Electrodes stand in the order A, M, N, B with equal steps, which the Wenner formula
    // requires. Relays 20, 23, 26 and 29 at a spacing of 2 give a step of 6.
    void wennerArray_data()
    {
        QTest::addColumn<double>("rho");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<QList<HubElectrode>>("amnb");
        QTest::addColumn<int>("channel");
        QTest::addColumn<double>("selfPotential");
        QTest::addColumn<bool>("chained");
        const auto e = [](int hub, int relay) { return HubElectrode(quint8(hub), quint8(relay)); };
        QTest::newRow("one hub") << 100.0 << 1.0 << QList<HubElectrode>{e(0, 10), e(0, 11), e(0, 12), e(0, 13)} << 0
                                 << 0.0 << false;
        QTest::newRow("wide spacing") << 30.0 << 5.0 << QList<HubElectrode>{e(0, 0), e(0, 20), e(0, 40), e(0, 60)}
                                      << 0 << 0.0 << false;
        QTest::newRow("odd channel") << 250.0 << 2.0 << QList<HubElectrode>{e(0, 20), e(0, 23), e(0, 26), e(0, 29)}
                                     << 1 << 0.0 << true;
        QTest::newRow("lone odd channel") << 250.0 << 2.0
                                          << QList<HubElectrode>{e(0, 20), e(0, 23), e(0, 26), e(0, 29)} << 11 << 0.0
                                          << false;
        // The array stays evenly spaced only because relay 65 of hub 0 and relay 0 of hub 1 are
        // neighbours on the line.
        QTest::newRow("across hubs") << 80.0 << 1.0 << QList<HubElectrode>{e(0, 64), e(0, 65), e(1, 0), e(1, 1)} << 0
                                     << 0.0 << false;
        QTest::newRow("self-potential") << 100.0 << 1.0
                                        << QList<HubElectrode>{e(0, 30), e(0, 32), e(0, 34), e(0, 36)} << 2 << 25.0
                                        << false;
    }

    void wennerArray()
    {
        QFETCH(double, rho);
        QFETCH(double, spacing);
        QFETCH(QList<HubElectrode>, amnb);
        QFETCH(int, channel);
        QFETCH(double, selfPotential);
        QFETCH(bool, chained);
        const HubElectrode a = amnb[0], m = amnb[1], n = amnb[2], b = amnb[3];
        HalfSpaceModel model(rho, spacing);
        model.setSelfPotential(m, selfPotential, 0.0);
        m_sim->setModel(model);
        m_sim->setHubs(2);

        // A and B take row 0. An even channel has M and N on one row, channel / 2 + 1; an odd
        // channel lies between two rows, so channel 1 has M on row 1 and N on row 2.
        route(0, a, b);
        if (channel % 2 == 0) {
            route(channel / 2 + 1, m, n);
        } else if (chained) {
            // Neighbours on the two rows, as the even channels around it would have them.
            route(channel / 2 + 1, HubElectrode(m.hub(), quint8(m.electrode() - 1)), m);
            route(channel / 2 + 2, n, HubElectrode(n.hub(), quint8(n.electrode() + 1)));
        } else {
            // Without neighbours each row carries a single electrode; route() configures it twice,
            // which leaves the row as it was after the first time.
            route(channel / 2 + 1, m, m);
            route(channel / 2 + 2, n, n);
        }
        // Applies the configuration in the four switch blocks of both hubs, after the routing is
        // complete.
        for (quint32 hub : {0u, 100u})
            for (quint32 block = 3; block <= 6; ++block)
                send(hub + block, "3101");
        // Channel 0 is read by receiver 9 and channel 11 by receiver 20.
        const quint8 channelId = quint8(9 + channel);
        for (quint32 id : {7u, 8u, quint32(channelId)})
            send(id, "400101");
        send(1, "200103ff");
        // Every command of the set-up has its one reply.
        QTRY_COMPARE(m_sim->sent().size(), m_sim->written().size());

        // Zeros stand in if measure() gives up early, so the sums below still work on defined
        // values.
        double ip = 0, up = 0, vp = 0, in = 0, un = 0, vn = 0;
        QCOMPARE(exchange(frame(1, "2101")).size(), 1);
        measure(channelId, ip, up, vp);
        QCOMPARE(exchange(frame(1, "2201")).size(), 1);
        measure(channelId, in, un, vn);
        QVERIFY(m_sim->protocolErrors().isEmpty());

        // Half the difference of the two pulses keeps what reverses with the current and drops
        // what doesn't. With a self-potential of 25, readings of 25 + v and 25 - v give v here,
        // and half their sum gives 25 back.
        const double current = (ip - in) / 2.0;
        const double potential = (vp - vn) / 2.0;
        const double a_ = model.position(m) - model.position(a);
        const double expected = model.loadResistance(a, b);
        // Both resistances below divide by the current, so a run in which hardly any flows must
        // fail here first.
        QVERIFY(qAbs(current) > 1.0);
        QVERIFY(qAbs((up - un) / 2.0 / current - expected) < 1e-3 * expected);
        QVERIFY(qAbs(potential / current - model.transferResistance(a, b, m, n)) < 1e-3 * qAbs(potential / current));
        const double apparent = 2.0 * Pi * a_ * potential / current;
        QVERIFY2(qAbs(apparent - rho) < 1e-3 * rho, qPrintable(QString::number(apparent)));
        // The pulse-independent part is the self-potential.
        QVERIFY(qAbs((vp + vn) / 2.0 - selfPotential) < 0.01);
    }
};

// Provides an event loop without a GUI, which the delayed replies and sample streams depend on.
QTEST_GUILESS_MAIN(SimulatorTest)
#include "tst_simulator.moc"
