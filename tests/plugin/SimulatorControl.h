#pragma once

#include <QObject>

class QLocalServer;
class QLocalSocket;
class SimulatedInstrument;

// A local socket on which a test steers the simulator inside the server
// process, one command per line, each answered by lines ending in "end":
//   silent HUB ID     the module drops every command from now on
//   toff REASON       the transmitter announces that it switched off
//   written           the frames written so far, "ID PAYLOAD" in hex
//   sp HUB RELAY MV [MV_PER_S]
//                     the electrode's self-potential: offset and drift
class SimulatorControl : public QObject
{
    Q_OBJECT

public:
    SimulatorControl(const QString& name, SimulatedInstrument* instrument);

private:
    void on_newConnection();
    void on_readyRead(QLocalSocket* socket);
    QByteArray execute(const QList<QByteArray>& words);

    SimulatedInstrument* m_instrument;
    QLocalServer* m_server;
};
