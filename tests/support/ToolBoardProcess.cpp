/*
 * Runs the test executable a second time in a prepared folder: the first process sets a variable
 * for its child, and exec() in the child finds it and runs the given cases.
 */
#include "ToolBoardProcess.h"

#include <QtTest>

int ToolBoardProcess::exec(int argc, char** argv, const char* childVariable, QObject& child)
{
    if (qEnvironmentVariableIsSet(childVariable))
        return QTest::qExec(&child, argc, argv);
    ToolBoardProcess parent(childVariable);
    return QTest::qExec(&parent, argc, argv);
}

void ToolBoardProcess::childInToolBoardFolder()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile marker(folder.filePath(QStringLiteral("toolboard")));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();

    QProcess child;
    // Starting from the inherited environment keeps what the child needs to load its libraries.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(m_childVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(folder.path());
    // Both output streams are merged so that a failure shows all the child printed.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
}
