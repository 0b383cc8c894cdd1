#include <QtTest>

#include "Functions.h"

#include <cmath>

class FunctionsTest : public QObject
{
    Q_OBJECT

private slots:
    void average_data()
    {
        QTest::addColumn<QVector<float>>("values");
        QTest::addColumn<float>("mean");
        QTest::newRow("four") << QVector<float>{1, 2, 3, 4} << 2.5f;
        QTest::newRow("one") << QVector<float>{-7.25f} << -7.25f;
    }
    void average()
    {
        QFETCH(QVector<float>, values);
        QFETCH(float, mean);
        QCOMPARE(Functions::average(values), mean);
    }

    void averageEmptyIsNaN()
    {
        QVERIFY(std::isnan(Functions::average({})));
    }

    void coefficientOfVariation_data()
    {
        QTest::addColumn<QVector<float>>("values");
        QTest::addColumn<float>("percent");
        QTest::newRow("empty") << QVector<float>{} << 0.0f;
        QTest::newRow("one value") << QVector<float>{42} << 0.0f;
        QTest::newRow("equal") << QVector<float>{10, 10, 10} << 0.0f;
        // Divisor n - 1: a divisor n would give 10.
        QTest::newRow("9 and 11") << QVector<float>{9, 11} << 14.142136f;
        // The result is absolute, also for a negative mean.
        QTest::newRow("negative mean") << QVector<float>{-9, -11} << 14.142136f;
        QTest::newRow("three values") << QVector<float>{2, 4, 6} << 50.0f;
    }
    void coefficientOfVariation()
    {
        QFETCH(QVector<float>, values);
        QFETCH(float, percent);
        QCOMPARE(Functions::coefficientOfVariation(values), percent);
    }

    void coefficientOfVariationZeroMean()
    {
        QVERIFY(std::isinf(Functions::coefficientOfVariation({-1, 1})));
        QVERIFY(std::isnan(Functions::coefficientOfVariation({0, 0})));
    }

    void magic_data()
    {
        QTest::addColumn<QVector<float>>("times");
        QTest::addColumn<QVector<float>>("readings");
        QTest::addColumn<bool>("negate");
        QTest::addColumn<float>("result");
        QTest::newRow("no drift") << QVector<float>{0, 1, 2} << QVector<float>{10, -10, 10} << false << 10.0f;
        QTest::newRow("negated") << QVector<float>{0, 1, 2} << QVector<float>{10, -10, 10} << true << -10.0f;
        QTest::newRow("negative outer") << QVector<float>{0, 1, 2} << QVector<float>{-10, 10, -10} << true << 10.0f;
        QTest::newRow("drift") << QVector<float>{0, 1, 2} << QVector<float>{10, -9, 12} << false << 10.0f;
        // Drift 2 per ms, +-5 around it, late and unequally spaced readings:
        // the line through the outer readings is 31 at t = 13, y1 is 21.
        QTest::newRow("late, unequal spacing") << QVector<float>{10, 13, 20} << QVector<float>{25, 21, 45}
                                               << false << 5.0f;
        QTest::newRow("late, unequal, negated") << QVector<float>{10, 13, 20} << QVector<float>{25, 21, 45}
                                                << true << -5.0f;
        QTest::newRow("falling drift") << QVector<float>{40, 48, 100} << QVector<float>{-20, 0, -140}
                                       << false << -18.0f;
    }
    void magic()
    {
        QFETCH(QVector<float>, times);
        QFETCH(QVector<float>, readings);
        QFETCH(bool, negate);
        QFETCH(float, result);
        QCOMPARE(Functions::magic(times[0], times[1], times[2], readings[0], readings[1], readings[2], negate),
                 result);
    }

    // Bit for bit: the fused steps are single roundings and nothing else is
    // fused. Unfusing a - t0 * k or (y2 + y1) - (t2 + t1) * k, splitting the
    // latter into two fused steps, unfusing d * d + q or computing the ratio
    // in another order each changes the last bits of these results.
    void bitExact()
    {
        const float r = Functions::magic(0x1.402de4p+5f, 0x1.bef082p+6f, 0x1.7ee1cep+7f, -0x1.4282dap+7f,
                                         -0x1.cf1f3cp+8f, -0x1.e416f2p+9f, false);
        QVERIFY2(r == -0x1.412f12p+5f, qPrintable(QString::number(double(r), 'a')));
        const float cv
            = Functions::coefficientOfVariation({0x1.0efc98p+8f, 0x1.85b32p+8f, 0x1.89dfb8p+8f, 0x1.1da9f4p+8f});
        QVERIFY2(cv == 0x1.3a3a7cp+4f, qPrintable(QString::number(double(cv), 'a')));
    }

    void magicEqualOuterTimes()
    {
        QVERIFY(!std::isfinite(Functions::magic(5, 5, 5, 1, 2, 3, false)));
    }
};

QTEST_GUILESS_MAIN(FunctionsTest)
#include "tst_functions.moc"
