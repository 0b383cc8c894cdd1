/*
 * Sends a SettingsThread tasks that differ from a valid one in a few values, and checks which rule
 * refuses them and in what words. Each row starts from the defaults of Values, which travel as
 * bytes into a SettingsTask. An accepted task must end up in the Settings singleton and bring a
 * report; a refused one must bring the exact diagnostic and leave Settings as it was. Either way
 * nothing may be written to the bus.
 */
#include <QtTest>

#include <cmath>
#include <limits>

#include "Customize.h"
#include "Hardware.h"
#include "BusHarness.h"
#include "Settings.h"
#include "SettingsReport.h"
#include "SettingsTask.h"
#include "SettingsThread.h"
#include "SimulatedInstrument.h"
#include "TaskRun.h"

namespace {

// The twelve settings in the order the task carries them.
struct Values
{
    // The defaults pass validation, as the row "valid" shows, so a row needs to change only what
    // it tests.
    float coefficientOfVariation = 0.5f;
    float maximumOutputPower = 1.0e8f;
    quint8 maximumStackings = 7;
    quint8 minimumStackings = 2;
    float outputVoltage = 2000.0f;
    quint16 pauseDelay = 30;
    quint16 pauseSamples = 4;
    quint16 pulseDelay = 60;
    quint16 pulseSamples = 12;
    quint16 selfPotentialSamples = 9;
    bool sixtySamplesPerSecond = true;
    bool tanrow = true;
};

// Builds the task from bytes, through fromByteArray. The field types of Values fix the byte
// widths: a quint8 turned into a quint16 would shift everything behind it.
SettingsTask makeTask(const Values& v)
{
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    // Must precede the first write, as QDataStream settings affect only what is streamed after
    // them.
    Customize::customizeDataStream(&stream);
    stream << quint32(42) << v.coefficientOfVariation << v.maximumOutputPower << v.maximumStackings
           << v.minimumStackings << v.outputVoltage << v.pauseDelay << v.pauseSamples << v.pulseDelay
           << v.pulseSamples << v.selfPotentialSamples << v.sixtySamplesPerSecond << v.tanrow;
    SettingsTask task;
    task.fromByteArray(body);
    return task;
}

void store(const Values& v)
{
    Settings* s = Settings::instance();
    s->setCoefficientOfVariation(v.coefficientOfVariation);
    s->setMaximumOutputPower(v.maximumOutputPower);
    s->setMaximumStackings(v.maximumStackings);
    s->setMinimumStackings(v.minimumStackings);
    s->setOutputVoltage(v.outputVoltage);
    s->setPauseDelay(v.pauseDelay);
    s->setPauseSamples(v.pauseSamples);
    s->setPulseDelay(v.pulseDelay);
    s->setPulseSamples(v.pulseSamples);
    s->setSelfPotentialSamples(v.selfPotentialSamples);
    s->setSixtySamplesPerSecond(v.sixtySamplesPerSecond);
    s->setTanrow(v.tanrow);
}

// Serves both outcomes: with the row's values after acceptance, with the old ones after a refusal.
void compareStored(const Values& v)
{
    const Settings* s = Settings::instance();
    QCOMPARE(s->coefficientOfVariation(), v.coefficientOfVariation);
    QCOMPARE(s->maximumOutputPower(), v.maximumOutputPower);
    QCOMPARE(s->maximumStackings(), v.maximumStackings);
    QCOMPARE(s->minimumStackings(), v.minimumStackings);
    QCOMPARE(s->outputVoltage(), v.outputVoltage);
    QCOMPARE(s->pauseDelay(), v.pauseDelay);
    QCOMPARE(s->pauseSamples(), v.pauseSamples);
    QCOMPARE(s->pulseDelay(), v.pulseDelay);
    QCOMPARE(s->pulseSamples(), v.pulseSamples);
    QCOMPARE(s->selfPotentialSamples(), v.selfPotentialSamples);
    QCOMPARE(s->sixtySamplesPerSecond(), v.sixtySamplesPerSecond);
    QCOMPARE(s->tanrow(), v.tanrow);
}

} // namespace

// Has to stand at global scope, outside the unnamed namespace, and before the first use of Values
// as a test column.
Q_DECLARE_METATYPE(Values)

class SettingsThreadTest : public QObject
{
    Q_OBJECT

private slots:
    void rules_data();
    void rules();
};

void SettingsThreadTest::rules_data()
{
    QTest::addColumn<Values>("values");
    // Empty: accepted. Otherwise the diagnostic after the title.
    QTest::addColumn<QString>("diagnostic");

    // NaN makes every ordered comparison false, so a plain value <= 0.0f would let it through; the
    // rows with it demand a refusal.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // These texts are compared character by character with the thread's. The nan and inf rows
    // share this one although the quoted comparison is false for both, so the rule must refuse
    // more than its text says.
    const QString cov = QStringLiteral("SettingsThread::validateTask, coefficientOfVariation == %1, "
                                       "coefficientOfVariation <= 0.0f");
    const QString power = QStringLiteral("SettingsThread::validateTask, maximumOutputPower == %1, "
                                         "maximumOutputPower <= 0.0f || "
                                         "maximumOutputPower > Hardware::Transmitter::Limit::MaxPower");
    const QString voltage = QStringLiteral("SettingsThread::validateTask, outputVoltage == %1, "
                                           "outputVoltage <= 0.0f || "
                                           "outputVoltage > Hardware::Transmitter::Limit::MaxVoltage");
    const QString stackings = QStringLiteral("SettingsThread::validateTask, minimumStackings == %1, "
                                             "maximumStackings == %2, minimumStackings > maximumStackings");
    const QString pulses = QStringLiteral("SettingsThread::validateTask, pulseSamples == %1, "
                                          "0 == pulseSamples || pulseSamples > Hardware::Receiver::Property::MaxSamples");
    const QString sp = QStringLiteral("SettingsThread::validateTask, selfPotentialSamples == %1, "
                                      "0 == selfPotentialSamples || "
                                      "selfPotentialSamples > Hardware::Receiver::Property::MaxSamples");

    // Each call starts from fresh defaults, so changes never pile up from row to row. The auto
    // parameter takes the lambdas, each of which has a type of its own.
    auto row = [](const char* name, auto change, const QString& diagnostic) {
        Values v;
        change(v);
        QTest::newRow(name) << v << diagnostic;
    };

    row("valid", [](Values&) {}, QString());
    row("cov smallest", [](Values& v) { v.coefficientOfVariation = 1e-6f; }, QString());
    row("cov 0", [](Values& v) { v.coefficientOfVariation = 0.0f; }, cov.arg("0"));
    row("cov -1", [](Values& v) { v.coefficientOfVariation = -1.0f; }, cov.arg("-1"));
    row("cov nan", [&](Values& v) { v.coefficientOfVariation = nan; }, cov.arg("nan"));
    row("cov inf", [&](Values& v) { v.coefficientOfVariation = inf; }, cov.arg("inf"));
    // The limit itself is accepted. Floats between 2^27 and 2^28 lie 16 apart, which makes
    // 200000016 the first value to be refused; in six significant digits it prints as 2e+08, like
    // the limit.
    row("power max", [](Values& v) { v.maximumOutputPower = 2.0e8f; }, QString());
    row("power 0", [](Values& v) { v.maximumOutputPower = 0.0f; }, power.arg("0"));
    // The next float above 2e8.
    row("power above max", [](Values& v) { v.maximumOutputPower = 200000016.0f; }, power.arg("2e+08"));
    row("power nan", [&](Values& v) { v.maximumOutputPower = nan; }, power.arg("nan"));
    // The minimum stays at 2, so 2 > 0 breaks the ordering rule as well; the expected text
    // requires the zero check to come first.
    row("max stackings 0", [](Values& v) { v.maximumStackings = 0; },
        QStringLiteral("SettingsThread::validateTask, 0 == maximumStackings"));
    row("min stackings 0", [](Values& v) { v.minimumStackings = 0; },
        QStringLiteral("SettingsThread::validateTask, 0 == minimumStackings"));
    row("stackings equal", [](Values& v) { v.minimumStackings = v.maximumStackings = 3; }, QString());
    row("stackings 4 > 3", [](Values& v) { v.minimumStackings = 4; v.maximumStackings = 3; },
        stackings.arg(4).arg(3));
    row("stackings 255", [](Values& v) { v.minimumStackings = v.maximumStackings = 255; }, QString());
    row("voltage max", [](Values& v) { v.outputVoltage = 500000.0f; }, QString());
    row("voltage 0", [](Values& v) { v.outputVoltage = 0.0f; }, voltage.arg("0"));
    // The nearest float is 500000.09375, above the limit but printed as 500000 in six digits.
    row("voltage above max", [](Values& v) { v.outputVoltage = 500000.1f; }, voltage.arg("500000"));
    row("voltage nan", [&](Values& v) { v.outputVoltage = nan; }, voltage.arg("nan"));
    // Lower bounds are tested in pairs: 20 passes and 19 does not, likewise 40 and 39 for the
    // pulse delay.
    row("pause delay 20", [](Values& v) { v.pauseDelay = 20; }, QString());
    row("pause delay 19", [](Values& v) { v.pauseDelay = 19; },
        QStringLiteral("SettingsThread::validateTask, pauseDelay == 19, "
                       "pauseDelay < Hardware::Transmitter::Property::MinPause"));
    // Zero pause samples are accepted, whereas zero pulse or self-potential samples are refused
    // below.
    row("pause samples 0", [](Values& v) { v.pauseSamples = 0; }, QString());
    row("pause samples 500", [](Values& v) { v.pauseSamples = 500; }, QString());
    row("pause samples 501", [](Values& v) { v.pauseSamples = 501; },
        QStringLiteral("SettingsThread::validateTask, pauseSamples == 501, "
                       "pauseSamples > Hardware::Receiver::Property::MaxSamples"));
    row("pulse delay 40", [](Values& v) { v.pulseDelay = 40; }, QString());
    row("pulse delay 39", [](Values& v) { v.pulseDelay = 39; },
        QStringLiteral("SettingsThread::validateTask, pulseDelay == 39, "
                       "pulseDelay < Hardware::Transmitter::Property::StartTime"));
    row("pulse samples 1", [](Values& v) { v.pulseSamples = 1; }, QString());
    row("pulse samples 500", [](Values& v) { v.pulseSamples = 500; }, QString());
    row("pulse samples 0", [](Values& v) { v.pulseSamples = 0; }, pulses.arg(0));
    row("pulse samples 501", [](Values& v) { v.pulseSamples = 501; }, pulses.arg(501));
    row("sp samples 1", [](Values& v) { v.selfPotentialSamples = 1; }, QString());
    row("sp samples 500", [](Values& v) { v.selfPotentialSamples = 500; }, QString());
    row("sp samples 0", [](Values& v) { v.selfPotentialSamples = 0; }, sp.arg(0));
    row("sp samples 501", [](Values& v) { v.selfPotentialSamples = 501; }, sp.arg(501));
    // With two rules broken, only the first in checking order is named, and the later one adds
    // nothing to the text.
    row("rules 2 and 7 broken", [](Values& v) { v.coefficientOfVariation = 0.0f; v.outputVoltage = 0.0f; },
        cov.arg("0"));
    row("rules 6 and 12 broken", [](Values& v) { v.minimumStackings = 9; v.selfPotentialSamples = 0; },
        stackings.arg(9).arg(7));
}

void SettingsThreadTest::rules()
{
    QFETCH(Values, values);
    QFETCH(QString, diagnostic);

    // Far from every row's values, so that a partial store shows.
    Values before;
    before.coefficientOfVariation = 3.0f;
    before.maximumOutputPower = 5.0e7f;
    before.maximumStackings = 11;
    before.minimumStackings = 6;
    before.outputVoltage = 7.0f;
    before.pauseDelay = 77;
    before.pauseSamples = 17;
    before.pulseDelay = 88;
    before.pulseSamples = 18;
    before.selfPotentialSamples = 19;
    // No row touches the two flags, which default to true, so false is the only value that
    // differs.
    before.sixtySamplesPerSecond = false;
    before.tanrow = false;
    // Must come before the run: it is both the state an accepted task replaces and the one a
    // refused task must keep.
    store(before);

    SimulatedInstrument instrument;
    BusHarness harness(&instrument);
    SettingsThread thread(makeTask(values), nullptr);
    const TaskRun result = TaskRun::run(harness, thread);
    QVERIFY(result.ended);
    QCOMPARE(result.finalSignals, 1);
    // The settings travel to no module.
    QVERIFY(instrument.written().isEmpty());

    if (diagnostic.isEmpty()) {
        QVERIFY2(result.reported, qPrintable(result.error));
        QCOMPARE(result.report<SettingsReport>().identifier(), quint32(42));
        compareStored(values);
    } else {
        QVERIFY(!result.reported);
        // The whole error is compared: title, line break, diagnostic.
        QCOMPARE(result.error, Hardware::ServerSide::Error::InvalidTask() + QLatin1Char('\n') + diagnostic);
        // Validation has to finish before the first value is stored, otherwise earlier fields
        // would already hold the row's values.
        compareStored(before);
    }
}

QTEST_GUILESS_MAIN(SettingsThreadTest)
#include "tst_settingsthread.moc"
