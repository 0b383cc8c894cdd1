#include "ClientConnection.h"
#include "ServerProcess.h"
#include "ServerSession.h"
#include "SpReport.h"
#include "SpScenario.h"

#include <QtTest>

#include <cmath>

// The self-potential task through the built server binary, talked to as a
// client would, with the simulated instrument as its bus.
class TestSelfPotentialProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reportFromTheInstrument();

private:
    // The one reply to a frame; a task refused while the recovery runs is
    // sent again, and so is one that a loaded machine broke with a reply
    // time-out, at most three times.

    QTemporaryDir m_folder;
    QString m_launcher;
};

void TestSelfPotentialProgram::initTestCase()
{
    // The initialisation reads the factor files of the data partition. The
    // server runs in a mount namespace of its own with an empty /mnt, so
    // nothing of the machine's /mnt is read.
    const int probe = QProcess::execute(QStringLiteral("unshare"),
                                        {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                         QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
                                         QStringLiteral("mount -t tmpfs velmora /mnt")});
    if (probe != 0)
        QSKIP("No private mount namespace here: the server would reach the machine's /mnt");
    QVERIFY(m_folder.isValid());
    m_launcher = m_folder.filePath(QStringLiteral("velmora-private-mnt"));
    QFile launcher(m_launcher);
    QVERIFY(launcher.open(QIODevice::WriteOnly));
    // Every exec keeps the process: the server runs under the launcher's id.
    launcher.write("#!/bin/sh\nexec unshare --mount --propagation private sh -c "
                   "'mount -t tmpfs velmora /mnt && exec \"$0\"' '" VELMORA_BINARY "'\n");
    launcher.close();
    QVERIFY(launcher.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestSelfPotentialProgram::reportFromTheInstrument()
{
    ServerSession session(m_launcher, ServerProcess::simulatorPlugins());
    QVERIFY(session.start());
    ServerProcess& server = session.server();
    ClientConnection& client = session.client();
    // The task thread's own refusal reaches the client.
    ClientConnection::Reply reply = client.exchangeDespiteTimeouts(12, SpScenario::task(QString(), 40).toByteArray());
    QCOMPARE(reply.code, 4);
    QCOMPARE(reply.errorString(), QStringLiteral("Invalid task\nSpThread::validateTask, channelsMnHubsElectrodes.isEmpty()"));

    const struct
    {
        const char* electrode;
        double offset;
    } offsets[] = {{"0 3", 25.5}, {"0 8", -4.0}, {"0 20", 60.0}, {"0 40", 12.25}, {"0 12", -7.0}};
    // The simulator exists from the first task on: it has a word for what
    // it does not know, and none for a command it carried out.
    QCOMPARE(server.control("?"), QList<QByteArray>{"unknown"});
    for (const auto& electrode : offsets)
        QCOMPARE(server.control(QByteArray("sp ") + electrode.electrode + ' ' + QByteArray::number(electrode.offset)),
                 QList<QByteArray>());

    // The factors of the receivers, as the client does first.
    reply = client.exchangeDespiteTimeouts(7, QByteArray::fromHex("00000029" "0000" "00000000"));
    QVERIFY2(reply.code == 7, qPrintable(reply.errorString()));

    const int before = server.control("written").size();
    reply = client.exchangeDespiteTimeouts(12, SpScenario::task(QStringLiteral("0=0:3/0:8 1=0:8/0:20 4=0:40/0:12"), 42).toByteArray());
    QVERIFY2(reply.code == 12, qPrintable(reply.errorString()));
    SpReport report;
    report.fromByteArray(reply.body);
    QCOMPARE(report.identifier(), 42u);
    QCOMPARE(int(report.samples()), 5);
    QVERIFY(!report.records().isEmpty());
    const QMap<quint8, double> expected{{0, 29.5}, {1, -64.0}, {4, 19.25}};
    QCOMPARE(report.channelsInputVoltageSamples().keys(), expected.keys());
    for (auto channel = expected.cbegin(); channel != expected.cend(); ++channel) {
        const QVector<float> samples = report.channelsInputVoltageSamples().value(channel.key());
        QCOMPARE(samples.size(), 5);
        for (const float sample : samples)
            QVERIFY2(std::abs(sample - channel.value()) <= 0.002,
                     qPrintable(QStringLiteral("channel %1: %2").arg(channel.key()).arg(sample)));
    }
    // No current was driven: the task only pinged the transmitter and its
    // controller (a recovery after a time-out sends command identifier 255).
    const QList<QByteArray> written = server.control("written");
    QVERIFY(written.size() > before);
    for (const QByteArray& line : written.mid(before)) {
        if (line.startsWith("1 ") || line.startsWith("2 "))
            QVERIFY2(line.mid(2, 2) == "00" || line.mid(4, 2) == "ff", line.constData());
    }
}

QTEST_GUILESS_MAIN(TestSelfPotentialProgram)
#include "tst_e2e_sp.moc"
