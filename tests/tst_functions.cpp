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

    void magicEqualOuterTimes()
    {
        QVERIFY(!std::isfinite(Functions::magic(5, 5, 5, 1, 2, 3, false)));
    }
};

QTEST_GUILESS_MAIN(FunctionsTest)
#include "tst_functions.moc"
