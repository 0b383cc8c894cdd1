#pragma once

#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QList>
#include <QStringList>

#include <functional>

// A CAN device whose answers a test scripts frame by frame: every written
// frame is logged and handed to the responder, whose frames then arrive as
// one batch through the event loop, after the write has returned.
// Lives and is used in the main thread only.
class ScriptedCanBusDevice : public QCanBusDevice
{
    Q_OBJECT

public:
    using Responder = std::function<QList<QCanBusFrame>(const QCanBusFrame&)>;

    explicit ScriptedCanBusDevice(QObject* parent = nullptr);

    void setResponder(Responder responder) { m_responder = std::move(responder); }
    // A refused write returns false and is not logged.
    void setRefuseWrites(bool refuse) { m_refuseWrites = refuse; }
    const QList<QCanBusFrame>& written() const { return m_written; }
    // Frames written as "identifier hex-payload", e.g. "9 4a000001".
    static QList<QCanBusFrame> frames(const QStringList& texts);
    // Hands frames to the readers now, as one batch.
    void deliver(const QList<QCanBusFrame>& frames);

    bool writeFrame(const QCanBusFrame& frame) override;
    QString interpretErrorFrame(const QCanBusFrame& frame) override;

protected:
    bool open() override;
    void close() override;

private:
    Responder m_responder;
    bool m_refuseWrites = false;
    QList<QCanBusFrame> m_written;
};
