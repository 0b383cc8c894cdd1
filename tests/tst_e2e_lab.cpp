#include "ClientConnection.h"
#include "ErrorReport.h"
#include "FindTask.h"
#include "LabReport.h"
#include "LabScenario.h"
#include "SensorsReport.h"
#include "ServerProcess.h"
#include "ServerSession.h"
#include "TaskFromFields.h"

#include <QtTest>

// A laboratory task through the built server and the simulated instrument,
// from the client's frame to its report.
class TestLabProgram : public QObject
{
    Q_OBJECT

private slots:
    void switchConfigurationAndRefusal();
    void plusRunEndsWithPulseOn_data();
    void plusRunEndsWithPulseOn();
    void cancelledPlusRunGivesHubBack();
};

namespace {

constexpr qint8 LabCode = 8;
constexpr int ErrorCode = 4;
constexpr qint8 SensorsCode = 10;

// One frame of the simulator's log line "ID PAYLOAD".
struct Written
{
    int id;
    QByteArray payload;
};

QList<Written> parse(const QList<QByteArray>& lines)
{
    QList<Written> frames;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> words = line.split(' ');
        frames.append({words.value(0).toInt(), QByteArray::fromHex(words.value(1))});
    }
    return frames;
}

int codeOf(const Written& frame)
{
    return frame.payload.isEmpty() ? -1 : quint8(frame.payload.at(0));
}

// Starts the server with a second hub attached to its simulated instrument.
bool startWithTwoHubs(ServerSession& session)
{
    if (!session.start())
        return false;
    ServerProcess& server = session.server();
    // The simulator exists once the server has opened the bus for the client.
    QElapsedTimer waited;
    waited.start();
    while (server.control("relay 1 0 20") != QList<QByteArray>{"0"}) {
        if (waited.elapsed() > ClientConnection::ReportWait)
            return false;
        QTest::qWait(10);
    }
    return server.control("hubs 2").isEmpty();
}

// The hubs of a Sensors task's readings, the task sent again while a
// recovery refuses it; empty for any other answer.
QList<quint8> sensorsHubs(ClientConnection& client, quint32 identifier)
{
    const ClientConnection::Reply answer =
        client.exchangeAfterRecovery(SensorsCode, ClientConnection::identifierBody(identifier));
    SensorsReport sensors;
    sensors.fromByteArray(answer.body);
    if (answer.code != SensorsCode || sensors.identifier() != identifier)
        return {};
    return sensors.hubsSensorsData().keys();
}

bool hubOneBlock(const Written& frame)
{
    return frame.id >= 103 && frame.id <= 106;
}
} // namespace

void TestLabProgram::switchConfigurationAndRefusal()
{
    ServerSession session;
    QVERIFY(session.start());
    ServerProcess& server = session.server();
    ClientConnection& client = session.client();

    LabScenario::Fields fields;
    fields.test = 3;
    fields.hardwareIdentifier = 6;
    fields.rows = {2};
    fields.rowsRelays = {{0, 50}, {1, 65}};
    ClientConnection::Reply reply = client.exchange(LabCode, LabScenario::body(fields, 31));
    QCOMPARE(reply.code, int(LabCode));
    LabReport report;
    report.fromByteArray(reply.body);
    QCOMPARE(report.identifier(), 31u);
    QVERIFY(report.ok());
    QVERIFY(report.samples().isEmpty());
    QVERIFY(report.text().isNull());
    QVERIFY(!report.records().isEmpty());
    const QList<QByteArray> written = server.control("written");
    // The block's own frames, in order, after its ping.
    QList<QByteArray> commands;
    for (const QByteArray& line : written) {
        // "6 ", the code, the command identifier, then the data.
        if (line.startsWith("6 "))
            commands << line.mid(2, 2) + line.mid(6);
    }
    QCOMPARE(commands, (QList<QByteArray>{"00", "32", "3302", "300032", "300141", "31"}));

    fields.test = 17;
    reply = client.exchange(LabCode, LabScenario::body(fields, 32));
    QCOMPARE(reply.code, ErrorCode);
    ErrorReport error;
    error.fromByteArray(reply.body);
    QCOMPARE(error.identifier(), 32u);
    QCOMPARE(error.errorString(), QStringLiteral("Invalid task\nLabThread::validateTask, test == 17"));
}

// A contact test on hub 1 with plus that ends while the pulse is on, cut off
// by a transmitter fault or failed by a lost sample collection: the server's
// recovery opens hub 1 only after it stopped the transmitter, and the client
// sees one hub again.
void TestLabProgram::plusRunEndsWithPulseOn_data()
{
    QTest::addColumn<QList<QByteArray>>("faults");
    QTest::addColumn<QString>("error");

    // The fault right after the transmitter has switched the pulse on; a
    // controller that does not stop makes the recovery slow.
    QTest::newRow("transmitter fault, slow recovery")
        << QList<QByteArray>{"after 0 1 33 2a00", "lose 0 2 83"}
        << QStringLiteral("Transmitter detected high temperature\n");
    // The receivers' start during the first pulse is lost: no sample comes.
    QTest::newRow("samples lost") << QList<QByteArray>{"lose 0 255 67"}
                                  << QStringLiteral("Can not receive frame\nUsualThread::rxGet, ");
}

void TestLabProgram::plusRunEndsWithPulseOn()
{
    QFETCH(QList<QByteArray>, faults);
    QFETCH(QString, error);

    ServerSession session;
    QVERIFY(startWithTwoHubs(session));
    ServerProcess& server = session.server();
    ClientConnection& client = session.client();
    for (const QByteArray& fault : faults)
        QCOMPARE(server.control(fault), QList<QByteArray>());

    LabScenario::Fields fields;
    fields.test = 7;
    fields.hub = 1;
    fields.plus = true;
    fields.firstRelay = 20;
    fields.voltageIndex = 100;
    fields.cycles = 2;
    const ClientConnection::Reply reply = client.exchange(LabCode, LabScenario::body(fields, 41));
    QCOMPARE(reply.code, ErrorCode);
    QVERIFY2(reply.errorString().startsWith(error), qPrintable(reply.errorString()));

    // Once the recovery is over a Sensors task runs: on hub 0 alone.
    QCOMPARE(sensorsHubs(client, 42), QList<quint8>{0});

    bool configured = false;
    for (const Written& frame : parse(server.control("written")))
        configured = configured || (hubOneBlock(frame) && codeOf(frame) == 0x30);
    QVERIFY(configured);
    // The instrument itself tells what moved while the source drove, and
    // whether hub 1 was reset with the source at rest after its last pulse.
    QCOMPARE(server.control("underdrive 1"), QList<QByteArray>());
    QCOMPARE(server.control("restreset 1"), QList<QByteArray>{"1"});
    for (int row = 0; row < 8; ++row)
        QCOMPARE(server.control(QByteArray("relay 1 ") + QByteArray::number(row) + " 20"), QList<QByteArray>{"0"});
}

// A transmitter test with plus, cancelled during its long pulse: the next
// tasks see one hub at once, while the abandoned run still waits.
void TestLabProgram::cancelledPlusRunGivesHubBack()
{
    ServerSession session;
    QVERIFY(startWithTwoHubs(session));
    ServerProcess& server = session.server();
    ClientConnection& client = session.client();

    LabScenario::Fields fields;
    fields.test = 16;
    fields.plus = true;
    fields.pulse = 4000;
    fields.pause = 20;
    fields.cycles = 1;
    fields.voltageIndex = 100;
    client.send(ClientConnection::messageFrame(LabCode, LabScenario::body(fields, 51)));
    // The pulse is on once the transmitter's positive pulse command is out.
    const auto pulsing = [&server] {
        for (const Written& frame : parse(server.control("written"))) {
            if (frame.id == 1 && codeOf(frame) == 0x21)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(pulsing(), ClientConnection::ReportWait);
    const ClientConnection::Reply cancel = client.exchange(0, ClientConnection::identifierBody(52));
    QCOMPARE(cancel.code, 0);
    QCOMPARE(cancel.identifier(), 52u);

    const ClientConnection::Reply find =
        client.exchangeAfterRecovery(5, taskFromFields<FindTask>(quint32(53), false, quint8(1)).toByteArray());
    QCOMPARE(find.identifier(), 53u);
    QCOMPARE(find.errorString(),
             QStringLiteral("Invalid task\nFindThread::validateTask, hub == 1, !Assistant::validateHub(hub)"));
    QCOMPARE(sensorsHubs(client, 54), QList<quint8>{0});
    QCOMPARE(server.control("underdrive 1"), QList<QByteArray>());
}

QTEST_GUILESS_MAIN(TestLabProgram)
#include "tst_e2e_lab.moc"
