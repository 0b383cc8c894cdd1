#pragma once

#include "Task.h"

// Direct transmitter control and the receivers' factors.
class EngineTask : public Task
{
public:
    // Any 32-bit value of the body is held; the validation refuses the rest.
    enum Ex : qint32 {
        RxInitialize = 0,
        TxPositive = 1,
        TxNegative = 2,
        TxStop = 3,
        TxToggle = 4,
    };

    int code() const override { return 2; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;

    Ex ex() const { return m_ex; }
    quint16 voltageIndex() const { return m_voltageIndex; }

private:
    // No operation until a body is decoded.
    Ex m_ex = Ex(5);
    quint16 m_voltageIndex = 0;
};
