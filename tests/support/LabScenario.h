#pragma once

// Laboratory tasks for the tests, built field by field and encoded as the
// client sends them.

#include "LabTask.h"

#include <QMetaType>
#include <QPair>
#include <QVector>

namespace LabScenario {

struct Fields
{
    qint32 test = 0;
    QVector<QPair<quint8, quint8>> rowsRelays;
    QVector<quint8> rows;
    quint8 hub = 0;
    quint8 hardwareIdentifier = 0;
    quint8 firstRelay = 0;
    quint8 lastRelay = 0;
    quint16 cycles = 0;
    quint16 pulse = 0;
    quint16 pause = 0;
    quint16 samples = 0;
    quint16 voltageIndex = 0;
    bool convert = false;
    bool positive = true;
    bool plus = false;
};

// The task body with this identifier.
QByteArray body(const Fields& fields, quint32 identifier = 7);
LabTask task(const Fields& fields, quint32 identifier = 7);

} // namespace LabScenario

Q_DECLARE_METATYPE(LabScenario::Fields)
