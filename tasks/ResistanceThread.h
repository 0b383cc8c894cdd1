#pragma once

#include <QPair>
#include <QVector>

#include "MeasurementThread.h"
#include "ResistanceReport.h"
#include "ResistanceTask.h"

// The grounding resistance of one electrode: a test pulse pair through the
// electrode and each of its neighbours in turn, on the current lines of its
// hub; the smallest pair resistance is reported.
class ResistanceThread : public MeasurementThread
{
    Q_OBJECT

public:
    // Relay pairs (lower, upper) of one hub, each holding the electrode.
    using Pairs = QVector<QPair<quint8, quint8>>;

    ResistanceThread(const ResistanceTask& task, QObject* parent);
    ~ResistanceThread() override;

    bool validateTask() override;

    // The end relays have no neighbour on the cable but the ends of the
    // four switch blocks; the inner ones have the relays beside them.
    static Pairs neighbourPairs(quint8 electrode);

protected:
    void run() override;

private:
    bool prepare();
    bool measure(const Pairs& pairs, float& minimum);
    bool measurePair(quint8 a, quint8 b, bool extended, float& resistance);

    ResistanceTask m_task;
    ResistanceReport m_report;
};
