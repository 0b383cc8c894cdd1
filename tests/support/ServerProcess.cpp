/*
 * Launches the server in a temporary working directory and judges its readiness from the kernel's
 * socket tables, not from its output. start() prepares the environment, waits until the fixed
 * ports are free, launches the binary and then confirms that the new process itself is listening.
 * control() relies on the socket name that start() chooses when a plug-in directory is given, so
 * it has to come after such a start.
 */
#include "ServerProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QThread>

ServerProcess::ServerProcess()
    : ServerProcess(builtBinary(), simulatorPlugins())
{
}

QString ServerProcess::builtBinary()
{
    return QStringLiteral(VELMORA_BINARY);
}

QString ServerProcess::simulatorPlugins()
{
    return QStringLiteral(VELMORA_TEST_PLUGIN_DIR);
}

ServerProcess::ServerProcess(const QString& binary, const QString& pluginDir)
    : m_binary(binary)
    , m_pluginDir(pluginDir)
{
}

ServerProcess::~ServerProcess()
{
    // Compared with NotRunning instead of using running(), so that a process still in its starting
    // state is killed too.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

namespace {

constexpr quint16 Ports[] = {19818, 22539};

bool portTaken(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), port);
    const bool taken = probe.waitForConnected(200);
    probe.abort();
    return taken;
}

// Socket inodes listening on `port`, from the kernel's tables.
QSet<QByteArray> listeningInodes(quint16 port)
{
    QSet<QByteArray> inodes;
    // The tables write ports as four upper-case hex digits after a colon: 19818 is searched for as
    // ":4D6A".
    const QByteArray local = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // Field 1 is the local address, field 3 the state, where 0A means listening, and field
            // 9 the socket's inode.
            if (fields.size() > 9 && fields.at(1).endsWith(local) && fields.at(3) == "0A")
                inodes.insert(fields.at(9));
        }
    }
    return inodes;
}

// Whether process `pid` itself holds the listening sockets of both ports:
// another server (of a test run elsewhere on this machine) may hold them.
bool ownsPorts(qint64 pid)
{
    QSet<QByteArray> sockets;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        // The link of a socket reads "socket:[12345]", and Qt may put the directory in front of
        // it. Hence the search inside the text; the two section() calls then cut out 12345, the
        // same inode number the tables give.
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.contains(QLatin1String("socket:[")))
            sockets.insert(target.section(QLatin1Char('['), 1).section(QLatin1Char(']'), 0, 0).toLatin1());
    }
    for (const quint16 port : Ports) {
        if (!sockets.intersects(listeningInodes(port)))
            return false;
    }
    return true;
}

} // namespace

bool ServerProcess::start(int timeoutMs)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An inherited path is dropped first, so that an empty m_pluginDir really leaves the server
    // with the machine's own plug-ins.
    environment.remove(QStringLiteral("QT_PLUGIN_PATH"));
    // Under AddressSanitizer freed memory is held back in a quarantine that
    // would count as growth in the memory checks; keep it small.
    if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":quarantine_size_mb=4"));
    if (!m_pluginDir.isEmpty()) {
        // Of two plug-ins with one key Qt takes the one found last. Naming
        // the installed plug-in directory first keeps Qt from adding it
        // again after ours, so the simulator is found last.
        environment.insert(QStringLiteral("QT_PLUGIN_PATH"),
                           QLibraryInfo::location(QLibraryInfo::PluginsPath) + QLatin1Char(':') + m_pluginDir);
        // The test's process number keeps test programs that run side by side from sharing one
        // control socket.
        m_controlName = QStringLiteral("velmora-simulator-%1").arg(QCoreApplication::applicationPid());
        environment.insert(QStringLiteral("VELMORA_SIMULATOR_CONTROL"), m_controlName);
    }
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(m_directory.path());
    m_process.setProcessChannelMode(QProcess::SeparateChannels);

    // The ports are fixed; wait while another server holds them, and start
    // again when another one took them first.
    QElapsedTimer timer;
    timer.start();
    // The timeout decides whether another attempt may begin. An attempt that has begun runs
    // through its own waits, so the call can last longer than timeoutMs.
    while (timer.elapsed() < timeoutMs) {
        if (portTaken(Ports[0]) || portTaken(Ports[1])) {
            QThread::msleep(100);
            continue;
        }
        m_process.start(m_binary, QStringList());
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer listening;
        listening.start();
        // Ends early when the process exits, so a lost race for a port leads to the next attempt
        // without the full five seconds of waiting.
        while (running() && !ownsPorts(pid()) && listening.elapsed() < 5000)
            QThread::msleep(10);
        if (running() && ownsPorts(pid()))
            return true;
        m_process.kill();
        m_process.waitForFinished(5000);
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
        // "VmRSS:   1234 kB" is cut after the colon, trimmed and split, which gives 1234.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QByteArray ServerProcess::standardError()
{
    // A wait of zero lets QProcess take in what is already in the pipe without an event loop.
    // Reading empties its buffer, so the text is gathered in m_standardError and each call returns
    // the whole.
    m_process.waitForReadyRead(0);
    m_standardError += m_process.readAllStandardError();
    return m_standardError;
}

QList<QByteArray> ServerProcess::control(const QByteArray& command, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_controlName);
    if (!socket.waitForConnected(timeoutMs))
        return {};
    socket.write(command + '\n');
    socket.flush();
    QList<QByteArray> lines;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // Lines already buffered are used up before the next wait, since no new data may follow
        // them. Without the closing "end" the lines read so far are dropped, and the result is
        // empty as for a failed connection.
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
