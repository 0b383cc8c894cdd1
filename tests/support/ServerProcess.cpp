/*
 * Starts the server in a temporary directory, waits until it accepts connections and kills it on
 * destruction. When a plug-in directory is given, start() also chooses the control socket's name
 * and passes it on through the environment, so control() has a peer only after start().
 */
#include "ServerProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QThread>

ServerProcess::ServerProcess(const QString& binary, const QString& pluginDir)
    : m_binary(binary)
    , m_pluginDir(pluginDir)
{
}

ServerProcess::~ServerProcess()
{
    // The bounded wait lets the killed server end before the members, its working directory among
    // them, are destroyed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ServerProcess::start(int timeoutMs)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An inherited path could bring in other plug-ins, so it goes even when no directory is given.
    environment.remove(QStringLiteral("QT_PLUGIN_PATH"));
    if (!m_pluginDir.isEmpty()) {
        // Of two plug-ins with one key Qt takes the one found last. Naming
        // the installed plug-in directory first keeps Qt from adding it
        // again after ours, so the simulator is found last.
        environment.insert(QStringLiteral("QT_PLUGIN_PATH"),
                           QLibraryInfo::location(QLibraryInfo::PluginsPath) + QLatin1Char(':') + m_pluginDir);
        // The test's own process number keeps test programs running side by side from sharing one
        // socket.
        m_controlName = QStringLiteral("velmora-simulator-%1").arg(QCoreApplication::applicationPid());
        environment.insert(QStringLiteral("VELMORA_SIMULATOR_CONTROL"), m_controlName);
    }
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(m_directory.path());
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(m_binary, QStringList());
    if (!m_process.waitForStarted(timeoutMs))
        return false;

    // Ready once the identification port, opened after the task port,
    // takes a connection; that client leaves at once.
    QElapsedTimer timer;
    // The clock starts after the process did, so the whole call may take up to about twice
    // timeoutMs.
    timer.start();
    while (timer.elapsed() < timeoutMs && running()) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), 22539);
        if (probe.waitForConnected(200)) {
            probe.abort();
            // Leaves the server a moment to handle the probe's departure before a real client
            // comes.
            QThread::msleep(50);
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

qint64 ServerProcess::pid() const
{
    return m_process.processId();
}

bool ServerProcess::running() const
{
    return m_process.state() == QProcess::Running;
}

qint64 ServerProcess::residentKiB() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // "VmRSS:   12345 kB" loses its six-character label and the padding, and the first word
        // gives 12345.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QByteArray ServerProcess::standardError()
{
    // Without an event loop the pipe is read only in a wait call; a zero wait takes what is there.
    // Reading consumes the data, hence the running total.
    m_process.waitForReadyRead(0);
    m_standardError += m_process.readAllStandardError();
    return m_standardError;
}

QList<QByteArray> ServerProcess::control(const QByteArray& command, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_controlName);
    // A failed connection, a time-out and an answer of just "end" all return an empty list; lines
    // received before a time-out are dropped.
    if (!socket.waitForConnected(timeoutMs))
        return {};
    socket.write(command + '\n');
    socket.flush();
    QList<QByteArray> lines;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // Complete lines already buffered are used up before waiting, because the wait reports new
        // data only.
        while (socket.canReadLine()) {
            const QByteArray line = socket.readLine().trimmed();
            if (line == "end")
                return lines;
            lines.append(line);
        }
        socket.waitForReadyRead(50);
    }
    return {};
}
