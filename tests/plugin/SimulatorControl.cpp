/*
 * Takes text commands from a local socket and turns them into calls on the simulated instrument.
 * Every connection gets its own handler, which cuts the input into lines and words, and execute()
 * picks the command by its first word and, for all but one, the number of words. The lines it
 * returns go back to the same socket, closed by "end", so a client can read up to that word before
 * it sends the next command.
 */
#include "SimulatorControl.h"

#include "LossyInstrument.h"

#include <QLocalServer>
#include <QLocalSocket>

// The instrument is the parent of the control, and the control that of the server, so both go when
// the instrument is deleted.
SimulatorControl::SimulatorControl(const QString& name, LossyInstrument* instrument)
    : QObject(instrument)
    , m_instrument(instrument)
    , m_server(new QLocalServer(this))
{
    // On Unix a socket file left behind by a crashed process would make listen() fail.
    QLocalServer::removeServer(name);
    connect(m_server, &QLocalServer::newConnection, this, &SimulatorControl::on_newConnection);
    m_server->listen(name);
}

void SimulatorControl::on_newConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { on_readyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void SimulatorControl::on_readyRead(QLocalSocket* socket)
{
    // A signal may bring several lines or only part of one; an unfinished line stays in the socket
    // until its end arrives.
    while (socket->canReadLine()) {
        const QList<QByteArray> words = socket->readLine().trimmed().split(' ');
        socket->write(execute(words) + "end\n");
    }
}

QByteArray SimulatorControl::execute(const QList<QByteArray>& words)
{
    // A blank line gives an empty command, which is answered with "unknown".
    const QByteArray command = words.value(0);
    if (command == "silent" && words.size() == 3) {
        // A word that is not a number counts as 0, and the cast keeps the low eight bits: 256
        // becomes 0.
        m_instrument->setReplyFault(static_cast<quint8>(words.at(1).toUInt()), static_cast<quint8>(words.at(2).toUInt()),
                                    SimulatedInstrument::ReplyFault::Silent);
    } else if (command == "toff" && words.size() == 2) {
        m_instrument->sendTransmitterOff(static_cast<quint8>(words.at(1).toUInt()));
    } else if (command == "sp" && (words.size() == 4 || words.size() == 5)) {
        // The model is copied, changed and set back, so the potentials given by earlier commands
        // stay in force.
        HalfSpaceModel model = m_instrument->model();
        model.setSelfPotential(HubElectrode(static_cast<quint8>(words.at(1).toUInt()),
                                            static_cast<quint8>(words.at(2).toUInt())),
                               words.at(3).toDouble(), words.value(4, "0").toDouble());
        m_instrument->setModel(model);
    } else if (command == "hubs" && words.size() == 2) {
        m_instrument->setHubs(words.at(1).toInt());
    } else if (command == "lose" && words.size() == 4) {
        m_instrument->loseCommand(static_cast<quint8>(words.at(1).toUInt()), static_cast<quint8>(words.at(2).toUInt()),
                                  static_cast<quint8>(words.at(3).toUInt()));
    } else if (command == "after" && words.size() == 5) {
        m_instrument->sendAfter(static_cast<quint8>(words.at(1).toUInt()), static_cast<quint8>(words.at(2).toUInt()),
                                static_cast<quint8>(words.at(3).toUInt()), QByteArray::fromHex(words.at(4)));
    } else if (command == "relay" && words.size() == 4) {
        return m_instrument->relay(static_cast<quint8>(words.at(1).toUInt()), words.at(2).toInt(), words.at(3).toInt())
            ? "1\n"
            : "0\n";
    } else if (command == "underdrive" && words.size() == 2) {
        QByteArray lines;
        for (const QCanBusFrame& frame : m_instrument->switchedUnderDrive(static_cast<quint8>(words.at(1).toUInt())))
            lines += QByteArray::number(frame.frameId()) + ' ' + frame.payload().toHex() + '\n';
        return lines;
    } else if (command == "restreset" && words.size() == 2) {
        return m_instrument->resetAtRest(static_cast<quint8>(words.at(1).toUInt())) ? "1\n" : "0\n";
    } else if (command == "written") {
        QByteArray lines;
        // The identifier is written in decimal and the payload in hex: frame 103 with the bytes 1
        // and 10 becomes "103 010a".
        for (const QCanBusFrame& frame : m_instrument->written())
            lines += QByteArray::number(frame.frameId()) + ' ' + frame.payload().toHex() + '\n';
        return lines;
    } else {
        return "unknown\n";
    }
    // Commands that only change the instrument return no lines, so the client sees just "end".
    return {};
}
