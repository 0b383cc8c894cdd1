/*
 * Checks the switching between English and Russian at run time, both the texts themselves and the
 * lifetime of the translators behind them. Two tables hold the expected texts; the cases call
 * Translate::translate and compare what the text functions or QCoreApplication::translate then
 * return. The application subclass counts deleted translators in a static counter that is never
 * reset, so the expected totals 3, 4, 6 and 206 build on one another. The cases therefore depend
 * on running in the order of their declaration, in one process.
 */
#include <QtTest>

#include "Hardware.h"
#include "Translate.h"

#include <atomic>
#include <thread>

namespace {

// Sees every event of the process, so it counts the translators that the
// application thread really deletes.
class CountingApplication : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        // deleteLater posts this event and Qt delivers it in the thread the object lives in. The
        // receiver is still a complete QTranslator at this point, so the cast works; after the
        // base call it may be gone, which is why the counting comes first.
        if (event->type() == QEvent::DeferredDelete && qobject_cast<QTranslator*>(receiver))
            ++deletedTranslators;
        return QCoreApplication::notify(receiver, event);
    }

    // Atomic because notify runs in whichever thread delivers an event, while the cases read the
    // counter from theirs.
    static std::atomic<int> deletedTranslators;
};

std::atomic<int> CountingApplication::deletedTranslators{0};

struct Text
{
    // A function and not a stored string: the text has to be produced at the moment of comparison,
    // under the translator installed then. A string built with the table would keep the language
    // of program start.
    QString (*produce)();
    const char* english;
    const char* russian;
};

namespace Error = Hardware::ServerSide::Error;
namespace DeviceInfo = Hardware::DeviceInfo;

// Each row is checked in both languages by compareQObjectTexts, so both columns must be filled.
// The strings are UTF-8 and are read back with fromUtf8.
const Text QObjectTexts[] = {
    {Error::CanNotAccessDataBus, "Can not access data bus", "Не удаётся получить доступ к шине данных"},
    {Error::CanNotReceiveFrame, "Can not receive frame", "Не удаётся принять кадр"},
    {Error::CanNotSendFrame, "Can not send frame", "Не удаётся отправить кадр"},
    {Error::CircuitBreakerTripped, "Circuit breaker tripped", "Сработал автоматический выключатель"},
    {Error::DataBusError, "Data bus error", "Ошибка шины данных"},
    {Error::DeviceDoesNotRespond, "Device does not respond", "Нет отклика от устройства"},
    {Error::InitializationError, "Initialization error", "Ошибка инициализации"},
    {Error::InvalidTask, "Invalid task", "Недействительное задание"},
    {Error::LowExternalSupplyVoltage, "Low external supply voltage", "Низкое напряжение внешнего питания"},
    {Error::LowInternalSupplyVoltage, "Low internal supply voltage", "Низкое напряжение внутреннего питания"},
    {Error::OpenCircuit, "Open circuit", "Обрыв цепи"},
    {Error::RunningAnotherTask, "Running another task", "Выполняется другое задание"},
    {Error::RunningSystemRecovery, "Running system recovery", "Выполняется восстановление системы"},
    {Error::SupplyManagerDetectedHighOutputCurrent, "Supply manager detected high output current",
     "Менеджером питания обнаружен большой выходной ток"},
    {Error::SupplyManagerDetectedInvalidExternalSupplyVoltage,
     "Supply manager detected invalid external supply voltage",
     "Менеджером питания обнаружено недопустимое напряжение внешнего питания"},
    {Error::TooHighOutputPower, "Too high output power", "Слишком высокая выходная мощность"},
    {Error::TransmitterControllerDetectedLongPulse, "Transmitter controller detected long pulse",
     "Контроллером источника обнаружен длительный импульс"},
    {Error::TransmitterDetectedDischargerFailure, "Transmitter detected discharger failure",
     "Источником обнаружен отказ разрядника"},
    {Error::TransmitterDetectedHighTemperature, "Transmitter detected high temperature",
     "Источником обнаружена высокая температура"},
    {Error::TransmitterDetectedLongPulse, "Transmitter detected long pulse", "Источником обнаружен длительный импульс"},
    {Error::TransmitterDetectedShortCircuit, "Transmitter detected short circuit",
     "Источником обнаружено короткое замыкание"},
    {Error::TransmitterDoesNotWork, "Transmitter does not work", "Источник не работает"},
    {Error::UnknownError, "Unknown error", "Неизвестная ошибка"},
    {Error::WrongTransmitterConnection, "Wrong transmitter connection", "Неправильное подключение источника"},
    {DeviceInfo::SupplyManager, "Supply manager", "Менеджер питания"},
    {DeviceInfo::Transmitter, "Transmitter", "Источник"},
    {DeviceInfo::TransmitterController, "Transmitter controller", "Контроллер источника"},
    {DeviceInfo::Switch, "Switch", "Коммутатор"},
    {DeviceInfo::OutputCurrentReceiver, "Output current receiver", "Измеритель выходного тока"},
    {DeviceInfo::OutputVoltageReceiver, "Output voltage receiver", "Измеритель выходного напряжения"},
    {DeviceInfo::HLTransceiver, "HL transceiver", "Приёмопередатчик HL"},
    {DeviceInfo::LHTransceiver, "LH transceiver", "Приёмопередатчик LH"},
    // The two names that only the long name produces, without hub and number.
    {[] { return DeviceInfo::longName(0, 9).mid(4).chopped(4); }, "Input voltage receiver",
     "Измеритель входного напряжения"},
    {[] { return DeviceInfo::longName(0, 99).mid(4); }, "Unknown", "Неизвестно"},
};

// The entries of the thread contexts; Russian given where it is fixed, else
// only required to be translated at all.
struct ContextText
{
    const char* context;
    const char* english;
    // May be null, which lowers the check to "not empty and different from the English".
    const char* russian;
};

// A translation is looked up by context and source text together. That is why texts such as
// "Direction" or "FAIL" stand here once for LabThread and once more for StandThread: one entry can
// be translated while the other is missing.
const ContextText ThreadTexts[] = {
    {"CommandThread", "External", "Внешнее"},
    {"CommandThread", "Internal", "Внутреннее"},
    {"CrashThread", "Mining bitcoin...", "Майнинг биткойна..."},
    {"CrashThread", "Trying to switch off the transmitter...", "Попытка выключения источника..."},
    {"CrashThread", "Trying to switch off the transmitter controller...", nullptr},
    {"CrashThread", "Trying to switch off the switches...", nullptr},
    {"CrashThread", "Trying to switch off the receivers...", nullptr},
    {"CrashThread", "Trying to switch off the supply...", nullptr},
    {"LabThread", "Channel", nullptr},
    {"LabThread", "Cycle", nullptr},
    {"LabThread", "Deviation", nullptr},
    {"LabThread", "Direction", nullptr},
    {"LabThread", "FAIL", "ОТКАЗ"},
    {"LabThread", "Input voltage", nullptr},
    {"LabThread", "Ohm", "Ом"},
    {"LabThread", "Output current", nullptr},
    {"LabThread", "Output power", nullptr},
    {"LabThread", "Output voltage", nullptr},
    {"LabThread", "Relays", nullptr},
    {"LabThread", "Resistance", nullptr},
    {"LabThread", "Row", nullptr},
    {"LabThread", "Step", nullptr},
    {"LabThread", "W", "Вт"},
    {"LabThread", "backward", nullptr},
    {"LabThread", "forward", nullptr},
    {"LabThread", "kOhm", nullptr},
    {"LabThread", "mA", nullptr},
    {"LabThread", "mV", "мВ"},
    {"LabThread", "negative", nullptr},
    {"LabThread", "positive", nullptr},
    {"StandThread", "Direction", nullptr},
    {"StandThread", "FAIL", "ОТКАЗ"},
    {"StandThread", "Input voltage", nullptr},
    {"StandThread", "MOhm", nullptr},
    {"StandThread", "Relays", nullptr},
    {"StandThread", "Row", nullptr},
    {"StandThread", "Step", nullptr},
    {"StandThread", "backward", nullptr},
    {"StandThread", "forward", nullptr},
    {"StandThread", "mV", "мВ"},
};

} // namespace

class TranslateTest : public QObject
{
    Q_OBJECT

private:
    // A failing QCOMPARE returns from this helper only, not from the case that called it. Call it
    // last in a case, as switching does, or the case runs on after the failure.
    static void compareQObjectTexts(bool russian)
    {
        for (const Text& text : QObjectTexts)
            QCOMPARE(text.produce(), QString::fromUtf8(russian ? text.russian : text.english));
    }

private slots:
    // Runs in row order: each row switches from the state the previous left.
    void switching_data()
    {
        QTest::addColumn<int>("locale");
        QTest::addColumn<bool>("russian");
        // The locale -1 stands for "no call", so this row sees the state before the first switch.
        // It has to stay the first row.
        QTest::newRow("at start") << -1 << false;
        QTest::newRow("Russian") << 1 << true;
        QTest::newRow("Russian again") << 1 << true;
        QTest::newRow("English") << 0 << false;
        QTest::newRow("locale 2 is English") << 2 << false;
        QTest::newRow("Russian after English") << 1 << true;
        // Together with locale 2 this shows that values other than 1 lead to English; 255 is the
        // largest value the quint8 parameter can carry.
        QTest::newRow("locale 255 is English") << 255 << false;
    }
    void switching()
    {
        QFETCH(int, locale);
        QFETCH(bool, russian);
        if (locale >= 0)
            Translate::translate(quint8(locale));
        compareQObjectTexts(russian);
    }

    // Three Russian translators were made above; each was deleted, also
    // the one that was replaced while still installed.
    void nothingLeaked()
    {
        // The deletions arrive as events, so the count is not complete until the event loop has
        // run. QTRY_COMPARE processes events while it waits; a plain QCOMPARE could look too
        // early.
        QTRY_COMPARE(CountingApplication::deletedTranslators.load(), 3);
    }

    void threadContexts()
    {
        Translate::translate(1);
        for (const ContextText& text : ThreadTexts) {
            // Without a matching entry Qt returns the source text itself. A result equal to the
            // English therefore means that the entry is missing, which the weaker check below
            // relies on.
            const QString translated = QCoreApplication::translate(text.context, text.english);
            if (text.russian)
                QCOMPARE(translated, QString::fromUtf8(text.russian));
            else
                QVERIFY2(!translated.isEmpty() && translated != QLatin1String(text.english), text.english);
        }
        // A text the translation does not hold stays English.
        QCOMPARE(QCoreApplication::translate("LabThread", "OK"), QStringLiteral("OK"));
        // Long names: the translated name, the fixed hub and number parts.
        QCOMPARE(DeviceInfo::longName(1, 4), QString::fromUtf8("[2] Коммутатор #2"));
        // Hubs are counted from 0 in the code and from 1 in the text, so hub 0 appears as "[1]".
        // The number after "#" counts within the kind of module: module 21 is the input voltage
        // receiver #13.
        QCOMPARE(DeviceInfo::longName(0, 21), QString::fromUtf8("[1] Измеритель входного напряжения #13"));
        // This name has no Russian form and carries no number, so it must read the same while
        // Russian is installed.
        QCOMPARE(DeviceInfo::longName(0, 50), QStringLiteral("[1] BPI-M1+"));
        Translate::translate(0);
        QCOMPARE(QCoreApplication::translate("LabThread", "FAIL"), QStringLiteral("FAIL"));
        // The switch to Russian at the top of this case made the fourth translator, and the switch
        // back to English released it.
        QTRY_COMPARE(CountingApplication::deletedTranslators.load(), 4);
    }

    // The initialisation task switches from its own thread; the translator it
    // leaves must still be deleted by the application thread.
    void fromOtherThreads()
    {
        // Joining at once makes the switch complete before the next line looks at the text. The
        // thread runs no event loop of its own, so a translator left to it would never receive its
        // deferred deletion.
        std::thread([] { Translate::translate(1); }).join();
        QCOMPARE(Error::InvalidTask(), QString::fromUtf8("Недействительное задание"));
        // Russian over Russian from a different thread: this replaces a translator that is still
        // installed and was made by a thread which has already ended.
        std::thread([] { Translate::translate(1); }).join();
        std::thread([] { Translate::translate(0); }).join();
        QCOMPARE(Error::InvalidTask(), QStringLiteral("Invalid task"));
        // Four came from the earlier cases and two from the Russian switches here; the switch to
        // English adds none.
        QTRY_COMPARE(CountingApplication::deletedTranslators.load(), 6);
    }

    void concurrentSwitches()
    {
        // This thread asks for English on even rounds and Russian on odd ones, while the loop
        // below does the opposite, so the two keep pulling in different directions.
        std::thread other([] {
            for (int i = 0; i < 200; ++i)
                Translate::translate(quint8(i % 2));
        });
        for (int i = 0; i < 200; ++i) {
            Translate::translate(quint8((i + 1) % 2));
            const QString title = Error::OpenCircuit();
            // Either language may win at this moment, but the text has to be one of the two in
            // full.
            QVERIFY(title == QStringLiteral("Open circuit") || title == QString::fromUtf8("Обрыв цепи"));
        }
        other.join();
        // Once the other thread has been joined, this is certainly the last switch. Without it the
        // final language would depend on which thread finished last.
        Translate::translate(0);
        QCOMPARE(Error::OpenCircuit(), QStringLiteral("Open circuit"));
        // Each thread makes 200 calls, half of them with locale 1, so together they make 200
        // Russian translators on top of the six counted before.
        QTRY_COMPARE(CountingApplication::deletedTranslators.load(), 6 + 200);
    }
};

int main(int argc, char** argv)
{
    // The application object has to be of the counting class, since Qt sends events through the
    // notify of the one instance. It must also exist before the test, because translators are
    // installed on it.
    CountingApplication application(argc, argv);
    TranslateTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_translate.moc"
