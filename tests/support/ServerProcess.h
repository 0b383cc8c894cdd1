#pragma once

// Runs the built server binary for end-to-end tests and benchmarks: from a
// temporary working directory, optionally with the simulated instrument
// loaded as its "socketcan" plug-in and steered through a control socket.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class ServerProcess
{
public:
    // The built server binary on the simulated instrument.
    ServerProcess();
    // pluginDir: the directory holding canbus/ with the simulator plug-in,
    // or empty for the machine's own plug-ins.
    explicit ServerProcess(const QString& binary, const QString& pluginDir = QString());
    static QString builtBinary();
    static QString simulatorPlugins();
    ~ServerProcess();

    bool start(int timeoutMs = 120000);
    qint64 pid() const;
    bool running() const;
    // Everything the server wrote to standard error so far.
    QByteArray standardError();
    // Resident memory from /proc, in KiB; -1 when unknown.
    qint64 residentKiB() const;

    // One command line to the simulator's control socket; its answer lines.
    QList<QByteArray> control(const QByteArray& command, int timeoutMs = 5000);

private:
    QString m_binary;
    QString m_pluginDir;
    QString m_controlName;
    QTemporaryDir m_directory;
    QProcess m_process;
    QByteArray m_standardError;
};
