/*
 * Checks the start-up task, which reads the receivers' factors, applies overrides from files,
 * tests the supply and probes ROff. makeTask() serializes a request, run() carries it out on a
 * simulated instrument, and the tests compare the text summary, the Factors and Support singletons
 * and the files under a temporary folder. DataPartition is pointed at that folder and its commands
 * go to the recording Shell. Partition and singletons outlive a test, so init() clears folder and
 * record, and a test that changes the partition has to put it back.
 */
#include <QtTest>

#include <cmath>
#include <limits>
#include <mutex>

#include "BusHarness.h"
#include "Customize.h"
#include "DataPartition.h"
#include "Factors.h"
#include "Hardware.h"
#include "InitializeReport.h"
#include "InitializeTask.h"
#include "InitializeThread.h"
#include "LossyInstrument.h"
#include "Support.h"
#include "TaskRun.h"

using FactorMap = QMap<quint8, float>;
// The alias is needed because the comma in QMap<quint8, float> would split the macro's single
// argument in two.
Q_DECLARE_METATYPE(FactorMap)

namespace {

constexpr quint32 Identifier = 77;

// Builds the task through its serialized form, as fromByteArray() reads it. Order and widths of
// the streamed values are part of that format: a plain 0 in place of quint8(0) would write four
// bytes and shift everything after it.
InitializeTask makeTask(bool reset, const FactorMap& factors = FactorMap())
{
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    // Has to come before the first value is written, since stream settings affect only what
    // follows.
    Customize::customizeDataStream(&stream);
    stream << Identifier << quint8(0) << reset << factors;
    InitializeTask task;
    task.fromByteArray(body);
    return task;
}

// The shell as the task sees it: every command is recorded; the two that
// change the folder are carried out on the test's own folder, the remounts
// are only recorded.
struct Shell
{
    // Guards commands, so that run() and take() may be called from different threads.
    std::mutex mutex;
    QStringList commands;

    // Records the command first and then looks at its prefix. The rest of the text is taken as the
    // path, so mid(7) and mid(9) must equal the lengths of "rm -rf " and "mkdir -p "; a mount
    // command matches neither and has no effect.
    void run(const QByteArray& command)
    {
        const QString text = QString::fromLocal8Bit(command);
        std::lock_guard<std::mutex> lock(mutex);
        commands.append(text);
        if (text.startsWith(QLatin1String("rm -rf ")))
            QDir(text.mid(7)).removeRecursively();
        else if (text.startsWith(QLatin1String("mkdir -p ")))
            QDir().mkpath(text.mid(9));
    }

    // Hands over the record and empties it in one step under the lock, so each call returns just
    // the commands since the previous one.
    QStringList take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(commands, QStringList());
    }
};

Shell shell;

// Keeps the lines that end in " *", the mark of a factor taken from a file, in the order of the
// summary.
QStringList markedLines(const QString& summary)
{
    return summary.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral(" \\*$")));
}

} // namespace

class InitializeThreadTest : public QObject
{
    Q_OBJECT

private:
    // Deleted together with its content when the test object is destroyed.
    QTemporaryDir m_root;

    QString assigned() const { return m_root.path() + QStringLiteral("/assigned"); }

    // The checks in here return from this helper only: after a failure the test is marked failed,
    // but its remaining lines still run.
    void writeFile(const QString& name, const QByteArray& content)
    {
        QDir().mkpath(assigned());
        QFile file(assigned() + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), qint64(content.size()));
    }

    // A missing file gives an empty array, the same as an empty file; use the folder listing to
    // tell them apart.
    QByteArray readFile(const QString& name)
    {
        QFile file(assigned() + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The harness is declared before the thread, so the thread is destroyed first and does not
    // outlive the bus it works on. The instrument stays with the caller, who can inspect it
    // afterwards.
    static TaskRun run(SimulatedInstrument& instrument, const InitializeTask& task)
    {
        BusHarness harness(&instrument);
        InitializeThread thread(task, nullptr);
        return TaskRun::run(harness, thread);
    }

    static QString summaryOf(const TaskRun& run) { return run.report<InitializeReport>().result(); }

    // Sets root and runner together. With the root alone the commands would still go to whatever
    // runner was set before.
    void useTestPartition()
    {
        DataPartition::setRoot(m_root.path());
        DataPartition::setRunner([](const QByteArray& command) { shell.run(command); });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        useTestPartition();
    }

    // Runs before each data row, so no factor file or recorded command of an earlier row can
    // influence the next.
    void init()
    {
        QDir(assigned()).removeRecursively();
        shell.take();
    }

    // The partition's own commands and names; the runner here only records,
    // so nothing reaches the machine's /mnt.
    void defaultPartition()
    {
        QStringList commands;
        DataPartition::setRoot(QString());
        // The runner refers to a local list, so it must be replaced before this function returns.
        DataPartition::setRunner([&](const QByteArray& command) { commands.append(QString::fromLatin1(command)); });
        DataPartition::remountReadWrite();
        DataPartition::removeAssignedFactors();
        DataPartition::makeAssignedFactorsFolder();
        DataPartition::remountReadOnly();
        const QString name = DataPartition::assignedFactorFileName(21);
        // Restored ahead of the comparisons because a failing QCOMPARE leaves the function at
        // once, which would leave the other tests with this root and a runner holding a dangling
        // reference.
        useTestPartition();
        QCOMPARE(commands, QStringList({"mount -o remount,rw /mnt/mmcblk0p1", "rm -rf /mnt/mmcblk0p1/assigned",
                                        "mkdir -p /mnt/mmcblk0p1/assigned", "mount -o remount,ro /mnt/mmcblk0p1"}));
        // File names are the identifier in two hexadecimal digits: 21 is 0x15.
        QCOMPARE(name, QStringLiteral("/mnt/mmcblk0p1/assigned/0x15"));
    }

    void shellSequence_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::addColumn<FactorMap>("factors");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("marked");

        const QString root = m_root.path();
        const QString rw = QStringLiteral("mount -o remount,rw ") + root;
        const QString ro = QStringLiteral("mount -o remount,ro ") + root;
        const QString rm = QStringLiteral("rm -rf ") + root + QStringLiteral("/assigned");
        const QString mkdir = QStringLiteral("mkdir -p ") + root + QStringLiteral("/assigned");
        // The marks belong to receiver 9, whose stale file holds 2, and receiver 8, whose file
        // holds 0.5. A mark therefore also shows which file was read.
        const QString rx01 = QStringLiteral("[1]RX01: 2.00000000 *");
        const QString rxv = QStringLiteral("[1]RX-V: 0.50000000 *");
        const FactorMap eight{{8, 0.5f}};

        // Every row starts with a stale file of receiver 9.
        QTest::newRow("nothing") << false << FactorMap() << QStringList() << QStringList{"0x09"}
                                 << QStringList{rx01};
        // The whole folder goes, and as nothing is assigned it is not made again; the missing
        // folder then lists no files and no factor is marked.
        QTest::newRow("reset") << true << FactorMap() << QStringList{rw, rm, ro} << QStringList() << QStringList();
        // Assigning adds to what is there: the stale file of receiver 9 survives and is still
        // applied.
        QTest::newRow("assign") << false << eight << QStringList{rw, mkdir, ro} << QStringList{"0x08", "0x09"}
                                << QStringList{rxv, rx01};
        // Reset and assignment each have their own pair of remounts. The removal comes first; the
        // other way round would delete the new file.
        QTest::newRow("reset and assign") << true << eight << QStringList{rw, rm, ro, rw, mkdir, ro}
                                          << QStringList{"0x08"} << QStringList{rxv};
    }

    void shellSequence()
    {
        QFETCH(bool, reset);
        QFETCH(FactorMap, factors);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, files);
        QFETCH(QStringList, marked);

        writeFile(QStringLiteral("0x09"), "2.00000000");
        SimulatedInstrument instrument;
        const TaskRun result = run(instrument, makeTask(reset, factors));
        QVERIFY(result.ended);
        QVERIFY2(result.reported, qPrintable(result.error));
        // Taking the list also proves the order, with a read-write remount ahead of each change
        // and a read-only one after it.
        QCOMPARE(shell.take(), commands);
        QCOMPARE(QDir(assigned()).entryList(QDir::Files), files);
        QCOMPARE(markedLines(summaryOf(result)), marked);
    }

    void factorFile_data()
    {
        // The factors are exact in binary, so the eight printed decimals carry no rounding error
        // and the text can be compared byte for byte.
        QTest::addColumn<int>("identifier");
        QTest::addColumn<float>("factor");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");

        QTest::newRow("1.25") << 7 << 1.25f << "0x07" << QByteArray("1.25000000");
        QTest::newRow("-0.5") << 8 << -0.5f << "0x08" << QByteArray("-0.50000000");
        QTest::newRow("last receiver") << 21 << 0.125f << "0x15" << QByteArray("0.12500000");
        // The file is written for whatever identifier the task names, even one outside the
        // receivers' range of 7 to 21.
        QTest::newRow("no receiver") << 0 << 3.0f << "0x00" << QByteArray("3.00000000");
    }

    void factorFile()
    {
        QFETCH(int, identifier);
        QFETCH(float, factor);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);

        // A longer old file: nothing of it may remain, nor any temporary file.
        const QByteArray old("123456789.123456789");
        writeFile(name, old);
        // The old file is replaced as a whole, never truncated in place: a
        // handle opened before still reads the old text.
        QFile before(assigned() + QLatin1Char('/') + name);
        // Opened before the run and read after it. Replacing the file by a rename leaves this
        // handle on the old content, whereas writing in place would change what it reads.
        QVERIFY(before.open(QIODevice::ReadOnly));
        SimulatedInstrument instrument;
        const TaskRun result = run(instrument, makeTask(false, FactorMap{{quint8(identifier), factor}}));
        QVERIFY2(result.reported, qPrintable(result.error));
        // Hidden files are listed too, so a leftover temporary file with a leading dot would also
        // fail the check.
        QCOMPARE(QDir(assigned()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
        QCOMPARE(readFile(name), content);
        QCOMPARE(before.readAll(), old);
    }

    void overrideFactor_data()
    {
        QTest::addColumn<QByteArray>("file"); // null: no file
        QTest::addColumn<float>("reported");  // the receiver's own factor; NaN is reported as such
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("line");    // receiver 8's piece; empty: no piece and no factor
        QTest::addColumn<float>("stored");

        // Differs from the 0.5 in the files, so the reported value shows which of the two sources
        // was used.
        const float own = 0.0625f;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const QString ownLine = QStringLiteral("[1]RX-V: 0.06250000");
        QTest::newRow("no file") << QByteArray() << own << false << ownLine << own;
        QTest::newRow("good file") << QByteArray("0.50000000") << own << false
                                   << QStringLiteral("[1]RX-V: 0.50000000 *") << 0.5f;
        // QByteArray("") is empty but not null, so this row writes a file of no bytes, while the
        // null array of "no file" writes none.
        QTest::newRow("empty file") << QByteArray("") << own << false << ownLine << own;
        QTest::newRow("cut file") << QByteArray("-") << own << false << ownLine << own;
        QTest::newRow("garbage") << QByteArray("\xff\x01zz", 4) << own << false << ownLine << own;
        // The number has to make up the whole content; accepting the leading 0.5 would give a
        // factor from a damaged file.
        QTest::newRow("number and garbage") << QByteArray("0.5x") << own << false << ownLine << own;
        QTest::newRow("nan file") << QByteArray("nan") << own << false << ownLine << own;
        QTest::newRow("inf file") << QByteArray("inf") << own << false << ownLine << own;
        // 1e39 fits a double but exceeds the largest float, about 3.4e38, and would become
        // infinite as a factor.
        QTest::newRow("too large for a factor, file") << QByteArray("1e39") << own << false << ownLine << own;
        QTest::newRow("silent receiver") << QByteArray("0.50000000") << own << true << QString() << 0.0f;
        // A good file does not rescue a receiver whose own factor is not finite: it gets neither a
        // line nor a stored factor.
        QTest::newRow("receiver reports nan") << QByteArray("0.50000000") << nan << false << QString() << 0.0f;
        const float inf = std::numeric_limits<float>::infinity();
        QTest::newRow("receiver reports inf") << QByteArray("0.50000000") << inf << false << QString() << 0.0f;
        QTest::newRow("receiver reports -inf") << QByteArray() << -inf << false << QString() << 0.0f;
    }

    void overrideFactor()
    {
        QFETCH(QByteArray, file);
        QFETCH(float, reported);
        QFETCH(bool, silent);
        QFETCH(QString, line);
        QFETCH(float, stored);

        if (!file.isNull())
            writeFile(QStringLiteral("0x08"), file);
        SimulatedInstrument instrument;
        instrument.setCalibrationFactor(8, reported);
        if (silent)
            instrument.setReplyFault(0, 8, SimulatedInstrument::ReplyFault::Silent);
        const TaskRun result = run(instrument, makeTask(false));
        QVERIFY2(result.reported, qPrintable(result.error));

        const QString summary = summaryOf(result);
        const QStringList pieces = summary.split(QLatin1Char('\n')).filter(QStringLiteral("[1]RX-V"));
        // Starts at a value that no row expects, so a lookup that claims success without writing
        // anything is caught.
        float factor = -1.0f;
        const bool hasFactor = Factors::instance()->hardwareIdentifierFactor(8, factor);
        if (line.isEmpty()) {
            QVERIFY(pieces.isEmpty());
            QVERIFY(!hasFactor);
            // Receivers 7 to 21 make 15, and the one without a usable factor lowers the first
            // number only.
            QVERIFY(summary.startsWith(QStringLiteral("14 / 15\n")));
        } else {
            QCOMPARE(pieces, QStringList{line});
            QVERIFY(hasFactor);
            QCOMPARE(factor, stored);
            QVERIFY(summary.startsWith(QStringLiteral("15 / 15\n")));
        }
    }

    void summaryExample()
    {
        writeFile(QStringLiteral("0x08"), "0.50000000");
        LossyInstrument instrument;
        instrument.setCalibrationFactor(7, 1.25f);
        instrument.setSupply(0, 12500, 12500);
        // Leaves receivers 7 and 8 as the only ones that answer, hence 2 / 15 and two factor
        // lines. Receiver 9 is the one asked by the ROff probe, so its silence also gives the
        // minus at the end.
        for (quint8 id = 9; id <= 21; ++id)
            instrument.setReplyFault(0, id, SimulatedInstrument::ReplyFault::Silent);
        const TaskRun result = run(instrument, makeTask(false));
        QCOMPARE(result.finalSignals, 1);
        QVERIFY2(result.reported, qPrintable(result.error));
        QCOMPARE(result.report<InitializeReport>().identifier(), Identifier);
        QCOMPARE(summaryOf(result), QStringLiteral("2 / 15\n"
                                                   "\n[1]RX-C: 1.25000000"
                                                   "\n[1]RX-V: 0.50000000 *"
                                                   "\nInternal supply voltage: 12.500 V"
                                                   "\n\nROff: -"));

        // The answering receivers get the other rate, then the set one
        // (50 per second by default); the silent ones get none.
        QList<QPair<quint32, char>> rates;
        for (const QCanBusFrame& frame : instrument.written())
            if (frame.payload().at(0) == char(Hardware::Receiver::Command::RRate))
                rates.append(qMakePair(frame.frameId(), frame.payload().at(2)));
        // The order of receivers within a round is left open, but both must get the first rate
        // before either gets the second. Sorting each half by itself keeps that distinction, and
        // qMin keeps the ranges valid if fewer frames were sent.
        std::sort(rates.begin(), rates.begin() + qMin(2, rates.size()));
        std::sort(rates.begin() + qMin(2, rates.size()), rates.end());
        const QList<QPair<quint32, char>> expected{{7, 1}, {8, 1}, {7, 0}, {8, 0}};
        QCOMPARE(rates, expected);
        QCOMPARE(instrument.receiverRate(7), quint8(0));
    }

    void supplyCheck_data()
    {
        QTest::addColumn<int>("internal"); // -1: the supply manager is silent
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("piece");

        // The limit itself is accepted: 11000 mV passes and prints as 11.000 V, while 10999 is the
        // first value refused.
        QTest::newRow("at the limit") << 11000 << QString() << "\nInternal supply voltage: 11.000 V";
        QTest::newRow("below the limit")
            << 10999
            << Hardware::ServerSide::Error::LowInternalSupplyVoltage()
                   + "\nInitializeThread::run, intSupplyVoltage == 10999, "
                     "intSupplyVoltage < Hardware::SupplyManager::Property::MinSupplyVoltage"
            << QString();
        QTest::newRow("silent supply manager") << -1 << Hardware::ServerSide::Error::DeviceDoesNotRespond()
                                               << QString();
    }

    void supplyCheck()
    {
        QFETCH(int, internal);
        QFETCH(QString, error);
        QFETCH(QString, piece);

        SimulatedInstrument instrument;
        // Module 0 of hub 0 is the supply manager, so its silence replaces the voltage check with
        // a missing reply.
        if (internal < 0)
            instrument.setReplyFault(0, 0, SimulatedInstrument::ReplyFault::Silent);
        else
            instrument.setSupply(0, 12500, quint16(internal));
        const TaskRun result = run(instrument, makeTask(false));
        QCOMPARE(result.finalSignals, 1);
        if (error.isEmpty()) {
            QVERIFY2(result.reported, qPrintable(result.error));
            QVERIFY(summaryOf(result).contains(piece + QStringLiteral("\n\nROff: +")));
            // Charging is expected only after a good supply check, so it is tested in this branch
            // alone.
            QVERIFY(instrument.charging(0));
        } else {
            QVERIFY(!result.reported);
            // Compares just the beginning, because the thread may add details after the expected
            // text.
            QCOMPARE(result.error.left(error.size()), error);
        }
        // A failed step stops nothing: the steps after it ran.
        QVERIFY(Support::instance()->ROff());
        // Receiver 21 is the last one, so its stored factor shows that the whole row of receivers
        // was served despite the supply error.
        float factor = 0.0f;
        QVERIFY(Factors::instance()->hardwareIdentifierFactor(21, factor));
    }

    void rOffProbe_data()
    {
        QTest::addColumn<bool>("lost");
        QTest::addColumn<QString>("ending");
        QTest::newRow("answered") << false << "\n\nROff: +";
        QTest::newRow("not answered") << true << "\n\nROff: -";
    }

    void rOffProbe()
    {
        QFETCH(bool, lost);
        QFETCH(QString, ending);

        Support::instance()->setROff(!lost);
        LossyInstrument instrument;
        // Drops one command of one receiver, unlike a silent receiver, which does not answer its
        // ping either.
        if (lost)
            instrument.loseCommand(0, 9, Hardware::Receiver::Command::ROff);
        const TaskRun result = run(instrument, makeTask(false));
        QVERIFY2(result.reported, qPrintable(result.error));
        QVERIFY(summaryOf(result).endsWith(ending));
        QCOMPARE(Support::instance()->ROff(), !lost);
        // Receiver 9 still answers its ping and gives its factor.
        QVERIFY(summaryOf(result).startsWith(QStringLiteral("15 / 15\n")));
    }

    // A receiver that answers its ping but not RRead fails the task; the
    // receivers after it and the later steps are still served.
    void factorReplyLost()
    {
        // A valid override is present, yet receiver 8 must end up without a factor: the file
        // replaces a value that was read and does not stand in for a lost reply.
        writeFile(QStringLiteral("0x08"), "0.50000000");
        LossyInstrument instrument;
        instrument.loseCommand(0, 8, Hardware::Receiver::Command::RRead);
        // Cleared first, so that finding it set at the end proves that the probe ran after the
        // failed read.
        Support::instance()->setROff(false);
        const TaskRun result = run(instrument, makeTask(false));
        QCOMPARE(result.finalSignals, 1);
        QVERIFY(!result.reported);
        QVERIFY2(result.error.startsWith(Hardware::ServerSide::Error::CanNotReceiveFrame() + QLatin1Char('\n')),
                 qPrintable(result.error));
        // The awaited RRead reply of receiver 8: four data bytes.
        QVERIFY2(result.error.contains(QRegularExpression(
                     QStringLiteral("\\[0x00000008\\|0x4c\\.0x[0-9a-f]{2}(\\.0xXX){4}\\]$"))),
                 qPrintable(result.error));
        float factor = 0.0f;
        QVERIFY(!Factors::instance()->hardwareIdentifierFactor(8, factor));
        QVERIFY(Factors::instance()->hardwareIdentifierFactor(7, factor));
        QVERIFY(Factors::instance()->hardwareIdentifierFactor(21, factor));
        QVERIFY(Support::instance()->ROff());
    }

    // With every receiver silent the header is followed directly by the
    // supply piece, and no receiver is sent a rate.
    void noReceiverAnswers()
    {
        SimulatedInstrument instrument;
        instrument.setSupply(0, 12500, 12500);
        // Silences the full range of receivers, 7 to 21. This is not an error: the task still
        // reports, with a count of 0.
        for (quint8 id = 7; id <= 21; ++id)
            instrument.setReplyFault(0, id, SimulatedInstrument::ReplyFault::Silent);
        const TaskRun result = run(instrument, makeTask(false));
        QVERIFY2(result.reported, qPrintable(result.error));
        QCOMPARE(summaryOf(result), QStringLiteral("0 / 15\n\nInternal supply voltage: 12.500 V\n\nROff: -"));
        for (const QCanBusFrame& frame : instrument.written())
            QVERIFY(frame.payload().at(0) != char(Hardware::Receiver::Command::RRate));
        float factor = 0.0f;
        for (quint8 id = 7; id <= 21; ++id)
            QVERIFY(!Factors::instance()->hardwareIdentifierFactor(id, factor));
    }

    void secondRunReplacesFactors()
    {
        SimulatedInstrument first;
        QVERIFY(run(first, makeTask(false)).reported);
        float factor = 0.0f;
        // Makes sure the first run did store a factor; without that, its absence after the second
        // run would prove nothing.
        QVERIFY(Factors::instance()->hardwareIdentifierFactor(9, factor));

        SimulatedInstrument second;
        second.setCalibrationFactor(7, 2.0f);
        // Only receiver 7 answers this time, with a new factor. The others must lose the factors
        // of the first run, so the set is replaced and not merged.
        for (quint8 id = 8; id <= 21; ++id)
            second.setReplyFault(0, id, SimulatedInstrument::ReplyFault::Silent);
        const TaskRun result = run(second, makeTask(false));
        QVERIFY2(result.reported, qPrintable(result.error));
        QVERIFY(summaryOf(result).startsWith(QStringLiteral("1 / 15\n\n[1]RX-C: 2.00000000\n")));
        QVERIFY(Factors::instance()->hardwareIdentifierFactor(7, factor));
        QCOMPARE(factor, 2.0f);
        for (quint8 id = 8; id <= 21; ++id)
            QVERIFY2(!Factors::instance()->hardwareIdentifierFactor(id, factor), qPrintable(QString::number(id)));
    }
};

QTEST_GUILESS_MAIN(InitializeThreadTest)
#include "tst_initializethread.moc"
