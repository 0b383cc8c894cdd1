#pragma once

#include <QObject>

class QLocalServer;
class QLocalSocket;
class LossyInstrument;

// A local socket on which a test steers the simulator inside the server
// process, one command per line, each answered by lines ending in "end":
//   silent HUB ID     the module drops every command from now on
//   toff REASON       the transmitter announces that it switched off
//   written           the frames written so far, "ID PAYLOAD" in hex
//   sp HUB RELAY MV [MV_PER_S]
//                     the electrode's self-potential: offset and drift
//   hubs COUNT        the hubs attached
//   lose HUB ID CODE  that command to the module is lost on the way
//   after HUB ID CODE PAYLOAD
//                     the module's unasked frame (payload in hex) once,
//                     right after its reply to its next command CODE
//   relay HUB ROW RELAY
//                     "1" when the relay's contact on the row is closed, else "0"
class SimulatorControl : public QObject
{
    Q_OBJECT

public:
    SimulatorControl(const QString& name, LossyInstrument* instrument);

private:
    void on_newConnection();
    void on_readyRead(QLocalSocket* socket);
    QByteArray execute(const QList<QByteArray>& words);

    LossyInstrument* m_instrument;
    QLocalServer* m_server;
};
