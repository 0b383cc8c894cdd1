#pragma once

#include <QMap>
#include <QVector>

#include "EriReport.h"
#include "EriTask.h"
#include "MeasurementThread.h"

// The resistivity measurement: one A-B injection, up to thirteen M-N
// channels, pulses of alternating polarity stacked until the readings are
// stable. The report carries every raw sample and its time stamps.
class EriThread : public MeasurementThread
{
    Q_OBJECT

public:
    EriThread(const EriTask& task, QObject* parent);
    ~EriThread() override;

    bool validateTask() override;

    // Input-voltage receiver hardware identifier to its channel; filled by
    // the first constructor and never changed afterwards.
    static QMap<quint8, quint8> m_inputVoltageReceiversHardwareIdentifiersChannels;

protected:
    void run() override;

    bool makeSwRx();
    bool makeTxSet(quint16& voltageIndex);
    bool makeRxSet();
    bool makeCycles(quint16 voltageIndex);
    bool addTimeStamp(QVector<quint32>& timeStamps, quint32 timeStamp);

private:
    bool validateChannels();

    EriTask m_task;
    EriReport m_report;
};
