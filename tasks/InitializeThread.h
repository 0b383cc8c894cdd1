#pragma once

#include "InitializeReport.h"
#include "InitializeTask.h"
#include "TaskThread.h"

// Prepares the instrument: the assigned factor files, the language, the
// receivers' factors, the hub-0 supply check, the ROff probe and the
// receivers' sampling rate. Every step runs, also after an earlier one
// failed; the last failure's text ends the run in an error.
class InitializeThread : public TaskThread
{
    Q_OBJECT

public:
    InitializeThread(const InitializeTask& task, QObject* parent);

    bool validateTask() override;

    // The receiver's own factor (hub 0); false when it is silent, cannot be
    // asked or reports NaN.
    bool readReceiverFactor(quint8 hardwareIdentifier, float& factor);
    // The receiver's assigned factor file; false when there is no usable one.
    bool overrideReceiverFactor(quint8 hardwareIdentifier, float& factor);
    void remountReadWrite();
    void remountReadOnly();
    // Receivers can come up sampling at a wrong rate until the rate changes
    // once: every answering receiver gets the other rate, then the set one.
    void rateGlitchWorkaround();

protected:
    void run() override;

private:
    void maintainAssignedFactors();
    QString readFactors();
    QString checkSupply();
    QString probeROff();

    InitializeTask m_task;
    InitializeReport m_report;
};
