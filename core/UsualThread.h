#pragma once

#include "Thread.h"

#include <QSet>

class Report;
class ReceiversData;

// Base of every task thread: the two final signals, the validation hook and
// one blocking operation per module command. Every operation returns false
// on failure with the reason in m_error.
class UsualThread : public Thread
{
    Q_OBJECT

public:
    explicit UsualThread(QObject* parent);
    ~UsualThread() override;

    virtual bool validateTask() = 0;

    // Called in the main thread when the dispatcher lets the thread go, at
    // its end or in mid-run: from then on nothing the thread does reaches
    // the bus or the client, and it must leave no shared state claimed.
    virtual void cutOff() {}

    // 1 to 254, then 0, 1, ...; 255 belongs to the recovery sequence.
    quint8 newCommandIdentifier() const;
    bool delay(quint16 ms);

    // General.
    bool hardResponse(quint8 hub, quint8 hardwareIdentifier);
    bool softResponse(quint8 hub, quint8 hardwareIdentifier, bool& responded);
    bool info(quint8 hub, quint8 hardwareIdentifier, quint16& firmware);
    bool hardResponse(quint8 hub, const QSet<quint8>& hardwareIdentifiers);
    bool softResponse(quint8 hub, const QSet<quint8>& hardwareIdentifiers, QSet<quint8>& responding);

    // Supply manager.
    bool smCharge(quint8 hub, bool on);
    bool smReset(quint8 hub);
    bool smSupplyVoltage(quint8 hub, float& externalSupplyVoltage, float& internalSupplyVoltage,
                         bool& circuitBreaker, bool& batteryCharge);
    bool smRead(quint8 hub, bool internal, quint16& value);
    bool smWrite(quint8 hub, bool internal, quint16 value);

    // Transmitter (hub 0).
    bool txSet(quint16 voltageIndex, bool& changed);
    bool txPositive();
    bool txNegative();
    bool txDischarge();
    bool txStop();
    bool txRead(quint16& value);
    bool txWrite(quint16 value);

    // Transmitter controller (hub 0).
    bool tcSet(bool on, bool& changed);
    bool tcPositive();
    bool tcNegative();
    bool tcStop();

    // Switch blocks.
    bool swConfigure(quint8 hub, quint8 hardwareIdentifier, quint8 row, quint8 relay);
    bool swConfigure(quint8 hub, quint8 row, quint8 relay);
    bool swOff(quint8 hub, quint8 hardwareIdentifier, quint8 row);
    bool swAMOff(quint8 hub, quint8 row);
    bool swBNOff(quint8 hub, quint8 row);
    bool swApply(quint8 hub, quint8 hardwareIdentifier);
    bool swApply(quint8 hub);
    bool swReset(quint8 hub, quint8 hardwareIdentifier);
    bool swReset(quint8 hub);

    // Receivers (hub 0).
    bool rxSet(quint8 hardwareIdentifier, bool on);
    bool rxSet(const QSet<quint8>& hardwareIdentifiers, bool on);
    bool rxRate(quint8 hardwareIdentifier, bool sixtySamplesPerSecond, bool& changed);
    bool rxRate(const QSet<quint8>& hardwareIdentifiers, bool sixtySamplesPerSecond, bool& changed);
    bool rxRate500(quint8 hardwareIdentifier, bool& changed);
    bool rxSwap(quint8 hardwareIdentifier, bool swap);
    bool rxSwap(const QSet<quint8>& hardwareIdentifiers, bool swap);
    bool rxOff(quint8 hardwareIdentifier, bool off);
    bool rxStart(quint16 samples);
    bool rxStop();
    bool rxRead(quint8 hardwareIdentifier, quint32& value);
    bool rxWrite(quint8 hardwareIdentifier, quint32 value);
    bool rxGet(ReceiversData& data, quint16 t, bool convert);
    bool rxConvert(quint8 hardwareIdentifier, int raw, float& value);

signals:
    void s_report(Report* report);
    void s_error(const QString& error);

private:
    // Draws an identifier and sends the command with it.
    bool send(quint8 hub, quint8 hardwareIdentifier, quint8 command, const QByteArray& data,
              quint8& commandIdentifier);
    // Sends and awaits the reply; reply is sized for the reply's data bytes.
    bool request(quint8 hub, quint8 hardwareIdentifier, quint8 command, const QByteArray& data, quint8 message,
                 quint16 timeOut, QByteArray& reply);
    bool request(quint8 hub, quint8 hardwareIdentifier, quint8 command, const QByteArray& data, quint8 message,
                 quint16 timeOut);
    // As request, but a missing reply is no failure and leaves the error
    // text as it was; the result is the write's.
    bool softRequest(quint8 hub, quint8 hardwareIdentifier, quint8 command, const QByteArray& data,
                     quint8 message, QByteArray& reply, bool& responded);
    // A request whose one reply byte becomes a flag (not 0 is true).
    bool requestFlag(quint8 hub, quint8 hardwareIdentifier, quint8 command, const QByteArray& data,
                     quint8 message, bool& flag);
};
