/*
 * Pins how RelayMatrix assigns receivers to rows and how it turns their data into OK and FAIL
 * lines. The groups cases check the assignment for several row counts, and readings() feeds one
 * value per receiver and compares the printed text. No instrument or bus takes part.
 */
#include <QtTest>

#include "ReceiversData.h"
#include "RelayMatrix.h"

using Identifiers = QList<int>;
// The test table stores this type in a column, which needs it known to Qt's meta-type system.
Q_DECLARE_METATYPE(Identifiers)

namespace {

QSet<quint8> set(const Identifiers& identifiers)
{
    QSet<quint8> result;
    for (const int identifier : identifiers)
        result.insert(quint8(identifier));
    return result;
}

} // namespace

class RelayMatrixTest : public QObject
{
    Q_OBJECT

private slots:
    void groups_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<Identifiers>("rowReceivers");

        // Row 0 adds no receiver, and row n from 1 to 7 has receiver 2 * n + 7: row 1 gives 9, row
        // 7 gives 21.
        QTest::newRow("two rows") << 2 << Identifiers{9};
        QTest::newRow("four rows") << 4 << Identifiers{9, 11, 13};
        QTest::newRow("eight rows") << 8 << Identifiers{9, 11, 13, 15, 17, 19, 21};
        // Rows above 7 have no receiver of their own.
        QTest::newRow("twelve rows") << 12 << Identifiers{9, 11, 13, 15, 17, 19, 21};
    }

    void groups()
    {
        QFETCH(int, rows);
        QFETCH(Identifiers, rowReceivers);

        const RelayMatrix matrix{quint8(rows)};
        QCOMPARE(matrix.rowReceivers(), set(rowReceivers));
        QSet<quint8> all = matrix.rowReceivers() + matrix.otherReceivers();
        // The sizes add up only when the two groups share no receiver: four rows give 3 + 12 = 15,
        // the count of 7 to 21.
        QCOMPARE(all.size(), matrix.rowReceivers().size() + matrix.otherReceivers().size());
        QCOMPARE(all, set({7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));
        for (const quint8 receiver : matrix.rowReceivers())
            QCOMPARE(RelayMatrix::rowReceiver(RelayMatrix::row(receiver)), receiver);
    }

    // The threshold itself counts as reached; every line names its row and
    // the rows come in ascending order.
    void readings()
    {
        const RelayMatrix matrix(4);
        ReceiversData data(matrix.rowReceivers(), 1);
        // The data go in as 13, 9, 11, so ascending lines cannot come from the order of insertion.
        // 19999.998 is the closest float below 20000.
        data.addReceiverDatum(13, 20000.0f);
        data.addReceiverDatum(9, 19999.998f);
        data.addReceiverDatum(11, 20000.0f);

        const RelayMatrix::Words words{QStringLiteral("Row"), QStringLiteral("Input voltage"), QStringLiteral("mV"),
                                       QStringLiteral("OK"), QStringLiteral("FAIL")};
        const RelayMatrix::Readings reaching = matrix.readings(data, matrix.rowReceivers());
        QVERIFY(RelayMatrix::failed(reaching));
        QCOMPARE(RelayMatrix::lines(reaching, words),
                 QStringLiteral("\nRow: 1, Input voltage: 19999.998 mV [FAIL]"
                                "\nRow: 2, Input voltage: 20000.000 mV [OK]"
                                "\nRow: 3, Input voltage: 20000.000 mV [OK]"));

        // The second argument names the receivers that must reach the threshold; the others must
        // stay below it. Receiver 9 fails for being too low, 11 and 13 fail for reaching it
        // unasked.
        const RelayMatrix::Readings below = matrix.readings(data, {9});
        QCOMPARE(RelayMatrix::lines(below, words),
                 QStringLiteral("\nRow: 1, Input voltage: 19999.998 mV [FAIL]"
                                "\nRow: 2, Input voltage: 20000.000 mV [FAIL]"
                                "\nRow: 3, Input voltage: 20000.000 mV [FAIL]"));

        // The sign matters: -20000 does not count as reaching the threshold, so with no receiver
        // named nothing fails.
        ReceiversData quiet(matrix.rowReceivers(), 1);
        for (const quint8 receiver : matrix.rowReceivers())
            quiet.addReceiverDatum(receiver, -20000.0f);
        QVERIFY(!RelayMatrix::failed(matrix.readings(quiet, {})));
    }
};

QTEST_GUILESS_MAIN(RelayMatrixTest)
#include "tst_relaymatrix.moc"
