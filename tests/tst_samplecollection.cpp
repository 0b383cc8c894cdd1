/*
 * Checks how measured samples are collected from CAN frames, converted and counted. Most tests
 * construct a Collection, which runs a probe thread against a scripted device: the probe sends the
 * start, the device answers with the prepared frames, and rxGet() sorts them into a ReceiversData.
 * The outcome, the error text and the frames left over stay in the Collection for the checks.
 * Conversion and the bookkeeping of ReceiversData are also tested directly, without a device. The
 * factors set in initTestCase() are shared by the whole program.
 */
#include <QtTest>

#include "BusHarness.h"
#include "Factors.h"
#include "ProbeThread.h"
#include "ReceiversData.h"
#include "ScriptedCanBusDevice.h"
#include "ToolBoard.h"

#include <QElapsedTimer>

namespace {

// Lets the rows list plain ints and narrows them to the quint8 identifiers that ReceiversData
// takes.
QSet<quint8> receivers(const QList<int>& identifiers)
{
    QSet<quint8> result;
    for (const int identifier : identifiers)
        result.insert(quint8(identifier));
    return result;
}

// The receivers answer the broadcast start with the given frames, one batch.
struct Collection
{
    ReceiversData data;
    QString error;
    // Stays false, with an empty error, when the harness cannot run the probe.
    bool result = false;
    // Frames still in the probe's buffer after rxGet(), which shows whether a frame was consumed
    // or never taken.
    QList<QCanBusFrame> left;

    // The constructor does the complete run, so an expected log message has to be announced before
    // a Collection is created. The device is declared before the harness that uses it and is
    // therefore destroyed after it.
    Collection(const QSet<quint8>& hardwareIdentifiers, quint16 samples, const QStringList& samplesSent, quint16 t,
               bool convert, int pause = 0)
        : data(hardwareIdentifiers, samples)
    {
        ScriptedCanBusDevice device;
        const QList<QCanBusFrame> batch = ScriptedCanBusDevice::frames(samplesSent);
        device.setResponder([&](const QCanBusFrame&) { return batch; });
        BusHarness harness(&device);
        ProbeThread probe([&](ProbeThread& p) {
            // The steps stop at the first failure. The pause gives the answer time to reach the
            // buffer before the collection begins.
            const bool r = p.rxStart(samples) && p.delay(pause) && p.rxGet(data, t, convert);
            left = p.canBusFrameBuffer();
            return r;
        });
        if (!harness.run(&probe))
            return;
        result = probe.outcome();
        error = probe.error();
    }
};

} // namespace

class SampleCollectionTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other tests. Receivers 10 and 12 are deliberately absent
    // here, because later tests need receivers without a factor.
    void initTestCase()
    {
        QVERIFY(!ToolBoard::on());
        Factors::instance()->addHardwareIdentifierFactor(7, 0.5f);
        Factors::instance()->addHardwareIdentifierFactor(8, 0.5f);
        Factors::instance()->addHardwareIdentifierFactor(9, 1.0f);
        Factors::instance()->addHardwareIdentifierFactor(21, 2.0f);
    }

    void sign_data()
    {
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<float>("raw");
        // The three bytes after 4a form a signed number, highest byte first: 7fffff is 8388607 and
        // 800000 is -8388608. A float holds all of these values exactly, so they can be compared
        // directly.
        QTest::newRow("largest") << "7fffff" << 8388607.0f;
        QTest::newRow("smallest") << "800000" << -8388608.0f;
        QTest::newRow("minus one") << "ffffff" << -1.0f;
        QTest::newRow("one") << "000001" << 1.0f;
        // Only the top bit of the first byte is a sign. Treating the middle byte 80 as signed
        // would give a negative number instead of 32768.
        QTest::newRow("middle byte high") << "008000" << 32768.0f;
    }
    void sign()
    {
        QFETCH(QString, bytes);
        QFETCH(float, raw);
        // Conversion is off, as it would limit the largest values to 20000.
        Collection collection({9}, 1, {QStringLiteral("9 4a") + bytes}, 500, false);
        QVERIFY2(collection.result, qPrintable(collection.error));
        QCOMPARE(collection.data.receiverData(9), QVector<float>{raw});
    }

    void filter_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<bool>("accepted");
        // A sample needs the code 4a, exactly four bytes and the identifier of a receiver on the
        // first hub. Each row below breaks one of these conditions, and the last one has no
        // payload at all.
        QTest::newRow("sample") << "9 4a000005" << true;
        QTest::newRow("three bytes") << "9 4a0000" << false;
        QTest::newRow("five bytes") << "9 4a00000500" << false;
        QTest::newRow("other code") << "9 4c000005" << false;
        QTest::newRow("hub 1") << "107 4a000005" << false;
        QTest::newRow("no receiver") << "6 4a000005" << false;
        QTest::newRow("empty") << "9 " << false;
    }
    // Skipped frames are consumed; the collection then runs out naming the
    // receiver that lacks its sample.
    void filter()
    {
        QFETCH(QString, frame);
        QFETCH(bool, accepted);
        // A rejected frame makes the collection wait for the full time, so 60 keeps these rows
        // short.
        Collection collection({9}, 1, {frame}, 60, false);
        QCOMPARE(collection.result, accepted);
        QCOMPARE(collection.data.receiverData(9), accepted ? QVector<float>{5.0f} : QVector<float>());
        QVERIFY(collection.left.isEmpty());
        if (!accepted)
            QCOMPARE(collection.error, QStringLiteral("Can not receive frame\nUsualThread::rxGet, t == 60, "
                                                      "time.elapsed() >= t\n[1] Input voltage receiver #01"));
    }

    void conversion_data()
    {
        QTest::addColumn<int>("hardwareIdentifier");
        QTest::addColumn<int>("raw");
        QTest::addColumn<float>("value");
        // Receiver 7 is doubled on top of its factor: 1000 * 0.5 * 2 = 1000. Receiver 8 has the
        // same factor and gives 500.
        QTest::newRow("output current doubled") << 7 << 1000 << 1000.0f;
        QTest::newRow("output voltage") << 8 << 1000 << 500.0f;
        QTest::newRow("output voltage not clamped") << 8 << 100000 << 50000.0f;
        QTest::newRow("input clamped high") << 9 << 100000 << 20000.0f;
        QTest::newRow("input at high bound") << 9 << 20000 << 20000.0f;
        QTest::newRow("input at low bound") << 9 << -20000 << -20000.0f;
        QTest::newRow("input inside") << 9 << -19999 << -19999.0f;
        // The limit applies after the factor: -10001 * 2 = -20002 becomes -20000, although the raw
        // number itself lies within the bounds.
        QTest::newRow("input clamped low") << 21 << -10001 << -20000.0f;
        QTest::newRow("input factor 2") << 21 << -4000 << -8000.0f;
    }
    void conversion()
    {
        QFETCH(int, hardwareIdentifier);
        QFETCH(int, raw);
        QFETCH(float, value);
        ProbeThread probe;
        float converted = 0.0f;
        QVERIFY(probe.rxConvert(hardwareIdentifier, raw, converted));
        QCOMPARE(converted, value);
    }

    void conversionWithoutFactor()
    {
        ProbeThread probe;
        float value = 3.0f;
        // On failure the output argument is left alone, so the 3.0 set before must still be there.
        QVERIFY(!probe.rxConvert(12, 1, value));
        QCOMPARE(value, 3.0f);
        QCOMPARE(probe.error(), QStringLiteral("Initialization error\nUsualThread::rxConvert, hardwareIdentifier == "
                                               "0x0c, !Factors::instance()->hardwareIdentifierFactor("
                                               "hardwareIdentifier, factor)\n[1] Input voltage receiver #04"));
    }

    void completion_data()
    {
        QTest::addColumn<QList<int>>("receivers");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("named");
        // The two receivers are interleaved on purpose. Receiver 7 must end up with 1 and 4, in
        // order of arrival, regardless of what 8 sends in between.
        const QStringList both{"7 4a000001", "8 4a000002", "8 4a000003", "7 4a000004"};
        QTest::newRow("both full") << QList<int>{7, 8} << both << true << "";
        // Full means exactly the requested number. A third sample for receiver 7 makes the
        // collection run out of time and name 7, although nothing is lacking.
        QTest::newRow("one too many") << QList<int>{7, 8} << (both + QStringList{"7 4a000005"}) << false
                                      << "[1] Output current receiver";
        QTest::newRow("one short") << QList<int>{7, 8} << QStringList{"7 4a000001", "8 4a000002", "7 4a000004"}
                                   << false << "[1] Output voltage receiver";
        // If no frame arrives, the error names no receiver and ends in Unknown.
        QTest::newRow("nothing") << QList<int>{7, 8} << QStringList() << false << "[1] Unknown";
        // With no receivers to fill, a frame that is not even a sample is followed by success.
        QTest::newRow("no receivers, any frame") << QList<int>() << QStringList{"22 0f01"} << true << "";
    }
    void completion()
    {
        QFETCH(QList<int>, receivers);
        QFETCH(QStringList, sent);
        QFETCH(bool, result);
        QFETCH(QString, named);
        // The leading :: is needed because the fetched variable hides the function of the same
        // name.
        Collection collection(::receivers(receivers), 2, sent, 80, false);
        QCOMPARE(collection.result, result);
        if (!result)
            QVERIFY2(collection.error.endsWith(QStringLiteral("t == 80, time.elapsed() >= t\n") + named),
                     qPrintable(collection.error));
        else
            QCOMPARE(collection.data.receiverData(7), receivers.isEmpty() ? QVector<float>()
                                                                          : QVector<float>({1.0f, 4.0f}));
    }

    // With t 0 the collection gives up before it takes any frame.
    void zeroTimeLeavesFrames()
    {
        // The pause of 30 matters: without it the frame might not have arrived yet, and the count
        // of one frame left would depend on timing.
        Collection collection({9}, 1, {"9 4a000001"}, 0, false, 30);
        QVERIFY(!collection.result);
        QCOMPARE(collection.left.size(), 1);
        QVERIFY(collection.data.receiverData(9).isEmpty());
    }

    // A receiver left on from an earlier step, here one without a factor, is
    // logged and dropped instead of failing the conversion.
    void straySampleDropped()
    {
        // The test also fails if this warning does not appear, which proves that the sample of
        // receiver 10 was noticed and not silently lost.
        QTest::ignoreMessage(QtWarningMsg, "ReceiversData::addReceiverDatum, hardwareIdentifier == 0x0a, "
                                           "!m_receiversData.contains(hardwareIdentifier)");
        Collection collection({9}, 1, {"10 4a000001", "9 4a0001f4"}, 500, true);
        QVERIFY2(collection.result, qPrintable(collection.error));
        QCOMPARE(collection.data.receiverData(9), QVector<float>{500.0f});
    }

    void convertedCollectionFailsWithoutFactor()
    {
        // The frames are handled in order. The first sample of 9 is stored, 12 then ends the
        // collection, and the third frame never reaches the data, so 9 keeps the single value 1.
        Collection collection({9, 12}, 1, {"9 4a000001", "12 4a000001", "9 4a000002"}, 500, true);
        QVERIFY(!collection.result);
        QVERIFY(collection.error.startsWith(QStringLiteral("Initialization error\n")));
        QCOMPARE(collection.data.receiverData(9), QVector<float>{1.0f});
    }

    void madeForZeroSamples()
    {
        // A receiver made for zero samples reads as one 0.0 and does not count as full, while a
        // receiver that was not requested reads as empty.
        const ReceiversData data(QSet<quint8>{8, 7}, 0);
        QCOMPARE(data.receiverData(7), QVector<float>{0.0f});
        QCOMPARE(data.receiverData(8), QVector<float>{0.0f});
        QVERIFY(data.receiverData(9).isEmpty());
        quint8 notFull = 99;
        QVERIFY(!data.full(notFull));
        // Of the two receivers that are not full, the smaller identifier is reported, whatever the
        // order in the set.
        QCOMPARE(int(notFull), 7);

        const ReceiversData one(9, 0);
        QCOMPARE(one.receiverData(9), QVector<float>{0.0f});
        quint8 untouched = 99;
        // Without receivers the data is full at once, and the argument is not written. A caller
        // may therefore use it only after a false result.
        QVERIFY(ReceiversData(QSet<quint8>(), 3).full(untouched));
        QCOMPARE(int(untouched), 99);
    }
};

QTEST_GUILESS_MAIN(SampleCollectionTest)
#include "tst_samplecollection.moc"
