/*
 * Describes one test-stand check as read from a message body; the getters are the way to its
 * fields.
 */
#pragma once

#include "Task.h"

// One test-stand check.
class StandTask : public Task
{
public:
    // Any 32-bit value of the body is held; the validation refuses the rest.
    enum Test : qint32 {
        // These numbers travel in the body as qint32, so changing one changes the protocol.
        QuickTest = 1,
        FullTest = 2,
        MultiTest = 3,
        InsulationTest = 4,
        ContactsTest = 5,
    };

    int code() const override { return 14; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;

    Test test() const { return m_test; }
    quint8 hardwareIdentifier() const { return m_hardwareIdentifier; }
    quint8 firstRelay() const { return m_firstRelay; }
    quint8 lastRelay() const { return m_lastRelay; }
    quint8 rows() const { return m_rows; }
    quint16 time() const { return m_time; }
    quint16 cycles() const { return m_cycles; }
    bool am() const { return m_am; }

private:
    // Zero matches no enumerator, so a task whose body has not been read is distinct from every
    // named test.
    Test m_test = Test(0);
    quint8 m_hardwareIdentifier = 0;
    quint8 m_firstRelay = 0;
    quint8 m_lastRelay = 0;
    quint8 m_rows = 0;
    quint16 m_time = 0;
    quint16 m_cycles = 0;
    bool m_am = false;
};
