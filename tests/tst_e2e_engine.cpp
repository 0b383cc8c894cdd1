#include "ClientConnection.h"
#include "EngineReport.h"
#include "EngineTask.h"
#include "FindReport.h"
#include "FindTask.h"
#include "HubsReport.h"
#include "HubsTask.h"
#include "ServerProcess.h"
#include "ServerSession.h"
#include "TaskFromFields.h"

#include <QRegularExpression>
#include <QtTest>

#include <memory>

// The transmitter control, module search and hub count tasks through the
// built server on the simulated instrument, from the client's frame to the
// report.
class TestEngineTasks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void transmitterControl();
    void moduleSearch();
    void hubCount();

private:
    using Devices = QMap<QString, QPair<bool, quint16>>;

    static Devices devicesOf(const ClientConnection::Reply& reply);
    // The frames the simulator received so far, "ID PAYLOAD" in hex.
    static QStringList written(ServerProcess& server);

    // A fresh server for each case: a refusal at its end starts a recovery.
    std::unique_ptr<ServerSession> m_session;
};

namespace {

bool allAnswered(const QMap<QString, QPair<bool, quint16>>& devices, bool answered)
{
    for (const QPair<bool, quint16>& state : devices)
        if (state.first != answered || (!answered && state.second != 0))
            return false;
    return true;
}

} // namespace

void TestEngineTasks::init()
{
    m_session = std::make_unique<ServerSession>();
    QVERIFY(m_session->start());
}

void TestEngineTasks::cleanup()
{
    m_session.reset();
}

TestEngineTasks::Devices TestEngineTasks::devicesOf(const ClientConnection::Reply& reply)
{
    FindReport report;
    report.fromByteArray(reply.body);
    return report.devicesNamesStatesFirmwares();
}

QStringList TestEngineTasks::written(ServerProcess& server)
{
    QStringList lines;
    for (const QByteArray& line : server.control("written"))
        lines.append(QString::fromLatin1(line));
    return lines;
}

void TestEngineTasks::transmitterControl()
{
    ServerProcess& server = m_session->server();
    ClientConnection& client = m_session->client();

    // Stop: the report carries the task's own frames.
    ClientConnection::Reply reply = client.exchange(taskFromFields<EngineTask>(quint32(31), qint32(3), quint16(0)));
    QVERIFY2(reply.code == 2, qPrintable(reply.errorString()));
    EngineReport report;
    report.fromByteArray(reply.body);
    QCOMPARE(report.identifier(), 31u);
    const QStringList sent = report.records().filter(QStringLiteral("| o |"));
    QCOMPARE(sent.size(), 2);
    QVERIFY2(sent.at(0).contains(QStringLiteral("[1]TX   | TStop")), qPrintable(sent.at(0)));
    QVERIFY2(sent.at(1).contains(QStringLiteral("[1]TX   | TDischarge")), qPrintable(sent.at(1)));

    // Toggle: index 0, then 2047.
    reply = client.exchange(taskFromFields<EngineTask>(quint32(32), qint32(4), quint16(0)));
    QVERIFY2(reply.code == 2, qPrintable(reply.errorString()));
    const QStringList frames = written(server);
    QCOMPARE(frames.filter(QRegularExpression(QStringLiteral("^1 20..0000$"))).size(), 1);
    QCOMPARE(frames.filter(QRegularExpression(QStringLiteral("^1 20..07ff$"))).size(), 1);
    QVERIFY(frames.indexOf(QRegularExpression(QStringLiteral("^1 20..0000$")))
            < frames.indexOf(QRegularExpression(QStringLiteral("^1 20..07ff$"))));

    // The receivers' factors: every one is asked.
    reply = client.exchange(taskFromFields<EngineTask>(quint32(33), qint32(0), quint16(0)));
    QVERIFY2(reply.code == 2, qPrintable(reply.errorString()));
    QCOMPARE(written(server).filter(QRegularExpression(QStringLiteral("^(7|8|9|1\\d|2[01]) 45"))).size(), 15);

    // Refused by the thread, answered with the task's validation text.
    reply = client.exchange(taskFromFields<EngineTask>(quint32(34), qint32(5), quint16(0)));
    QCOMPARE(reply.code, 4);
    QCOMPARE(reply.errorString(), QStringLiteral("Invalid task\nEngineThread::validateTask, ex == 5"));
}

void TestEngineTasks::moduleSearch()
{
    ServerProcess& server = m_session->server();
    ClientConnection& client = m_session->client();

    ClientConnection::Reply reply = client.exchange(taskFromFields<FindTask>(quint32(41), false, quint8(0)));
    QVERIFY2(reply.code == 5, qPrintable(reply.errorString()));
    Devices devices = devicesOf(reply);
    QCOMPARE(devices.size(), 23);
    QVERIFY(allAnswered(devices, true));

    // A silent switch block is listed and the search goes on.
    QCOMPARE(server.control("silent 0 4"), QList<QByteArray>());
    reply = client.exchange(taskFromFields<FindTask>(quint32(42), false, quint8(0)));
    QVERIFY2(reply.code == 5, qPrintable(reply.errorString()));
    FindReport report;
    report.fromByteArray(reply.body);
    QCOMPARE(report.identifier(), 42u);
    QVERIFY(!report.records().isEmpty());
    devices = report.devicesNamesStatesFirmwares();
    QCOMPARE(devices.size(), 23);
    QCOMPARE(devices.take(QStringLiteral("[1] Switch #2")), qMakePair(false, quint16(0)));
    QVERIFY(allAnswered(devices, true));

    // A second hub, looked for before the count is raised: not attached.
    reply = client.exchange(taskFromFields<FindTask>(quint32(43), true, quint8(1)));
    QVERIFY2(reply.code == 5, qPrintable(reply.errorString()));
    devices = devicesOf(reply);
    QCOMPARE(devices.size(), 7);
    QVERIFY(devices.contains(QStringLiteral("[2] LH transceiver")));
    QVERIFY(allAnswered(devices, false));

    // The count went back to one hub.
    reply = client.exchange(taskFromFields<FindTask>(quint32(44), false, quint8(1)));
    QCOMPARE(reply.code, 4);
    QCOMPARE(reply.errorString(), QStringLiteral("Invalid task\nFindThread::validateTask, hub == 1, !Assistant::validateHub(hub)"));
}

void TestEngineTasks::hubCount()
{
    ServerProcess& server = m_session->server();
    ClientConnection& client = m_session->client();

    ClientConnection::Reply reply = client.exchange(taskFromFields<HubsTask>(quint32(51), quint8(2)));
    QVERIFY2(reply.code == 6, qPrintable(reply.errorString()));
    HubsReport report;
    report.fromByteArray(reply.body);
    QCOMPARE(report.identifier(), 51u);
    // Nothing goes to the modules.
    QVERIFY(report.records().isEmpty());
    QCOMPARE(written(server), QStringList());

    // The next task works on two hubs.
    reply = client.exchange(taskFromFields<FindTask>(quint32(52), false, quint8(1)));
    QVERIFY2(reply.code == 5, qPrintable(reply.errorString()));
    QCOMPARE(devicesOf(reply).size(), 7);

    reply = client.exchange(taskFromFields<HubsTask>(quint32(53), quint8(5)));
    QCOMPARE(reply.code, 4);
    QCOMPARE(reply.errorString(), QStringLiteral("Invalid task\nHubsThread::validateTask, hubs == 5, "
                                                 "0 == hubs || hubs > Hardware::Hubs::Max"));
}

QTEST_GUILESS_MAIN(TestEngineTasks)
#include "tst_e2e_engine.moc"
