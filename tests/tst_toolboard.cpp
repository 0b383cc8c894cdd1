#include <QtTest>

#include "ToolBoard.h"

#include <cstdio>
#include <cstring>

namespace {

const char ProbeArgument[] = "--probe";

// Runs in the child process: asks, turns the marker file around, asks again.
int probe()
{
    const bool first = ToolBoard::on();
    QFile marker(QStringLiteral("toolboard"));
    if (marker.exists())
        marker.remove();
    else if (marker.open(QIODevice::WriteOnly))
        marker.close();
    const bool second = ToolBoard::on();
    std::printf("%d %d\n", int(first), int(second));
    return 0;
}

} // namespace

// The answer is cached for the life of the process, so every case needs a
// fresh process with its own working directory.
class ToolBoardTest : public QObject
{
    Q_OBJECT

private slots:
    void markerFile_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("answers");
        QTest::newRow("present, then removed") << true << QByteArray("1 1\n");
        QTest::newRow("absent, then created") << false << QByteArray("0 0\n");
    }
    void markerFile()
    {
        QFETCH(bool, present);
        QFETCH(QByteArray, answers);
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString marker = directory.filePath(QStringLiteral("toolboard"));
        if (present) {
            QFile file(marker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QProcess child;
        child.setWorkingDirectory(directory.path());
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(ProbeArgument)});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput(), answers);
        // The child really turned the file around.
        QCOMPARE(QFileInfo::exists(marker), !present);
    }
};

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], ProbeArgument) == 0)
        return probe();
    QCoreApplication application(argc, argv);
    ToolBoardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_toolboard.moc"
