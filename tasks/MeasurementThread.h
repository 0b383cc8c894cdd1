#pragma once

#include <QMap>
#include <QPair>
#include <QString>

#include "HubElectrode.h"
#include "UsualThread.h"

class Report;

// The steps that the measuring task threads share: the run frame, the supply
// checks, the receiver and switch set-up, the pulse source and the switching
// of the potential electrodes. Every diagnostic starts with the class name
// given by the task thread, so each task names itself in its texts.
class MeasurementThread : public UsualThread
{
    Q_OBJECT

public:
    // M (first) and N (second) of each input-voltage channel.
    using Channels = QMap<quint8, QPair<HubElectrode, HubElectrode>>;
    // Even channel k to the electrodes of row k / 2 + 1: M side first, N
    // side second. Odd channels borrow the sides of the rows around them.
    using RowTable = QMap<quint8, QPair<HubElectrode, HubElectrode>>;

    MeasurementThread(const QString& className, QObject* parent);
    ~MeasurementThread() override;

    const QString& className() const { return m_className; }

    static RowTable rowTable(const Channels& channels);

protected:
    // Opens a run: the settling wait, an empty note and no error.
    void beginRun();
    // Closes a run with exactly one of s_error and s_report.
    void endRun(Report* report);

    // Sets the error text to the title, a line feed, the class name and
    // "::" before the diagnostic; returns false.
    bool fail(const QString& title, const QString& diagnostic);
    bool refuse(const QString& diagnostic);

    // Odd channels chain to their neighbours: N of channel k - 1 is M of
    // channel k, M of channel k + 1 is N of channel k.
    bool validateChain(const Channels& channels);

    bool checkHead();
    bool checkHub(quint8 hub);
    bool checkHubs();
    bool makeCheck();
    bool apply();
    bool reset();
    bool makeInitAll();

    // Pulse source: the transmitter controller with Settings::tanrow(), else
    // the transmitter at voltageIndex. tctx always takes the transmitter.
    bool txtc(quint16 voltageIndex);
    bool tctx(quint16 voltageIndex);
    bool positive();
    bool negative();
    bool stop();
    bool discharge();

    // Switches M and N onto rows 1 to 7 and swaps the receivers of even
    // channels whose M relay lies above N on one hub; then applies.
    bool switchPotentialElectrodes(const Channels& channels);

private:
    bool pulseSource(bool tanrow, quint16 voltageIndex);

    const QString m_className;
};
