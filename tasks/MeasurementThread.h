#pragma once

#include <QMap>
#include <QPair>
#include <QString>

#include "HubElectrode.h"
#include "TaskThread.h"

class QElapsedTimer;
class ReceiversData;

// The steps that the measuring task threads share: the supply checks, the
// receiver and switch set-up, the pulse source and the switching of the
// potential electrodes. Every diagnostic starts with the class name given by
// the task thread, so each task names itself in its texts.
class MeasurementThread : public TaskThread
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

    static RowTable rowTable(const Channels& channels);

    // Half the difference of one receiver's mean readings in the positive
    // and the negative half of a test pulse pair, in single precision and
    // signed: the output current (mA) for receiver 7, a voltage (mV) for the
    // others. Where a task wants the magnitude it takes qAbs.
    static float halfDifference(const ReceiversData& positive, const ReceiversData& negative,
                                quint8 hardwareIdentifier);

protected:
    // The refusals of one channel: its number, and the hub or the relay of
    // its M (side 'm') or N (side 'n'). Each task checks them in its own
    // order.
    bool validateChannelNumber(quint8 channel);
    bool validateChannelHub(quint8 channel, char side, quint8 hub);
    bool validateChannelRelay(quint8 channel, char side, quint8 relay);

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
    // Every module of every hub in use answers a ping.
    bool response();

    // Pulse source: the transmitter controller with Settings::tanrow(), else
    // the transmitter at voltageIndex. tctx always takes the transmitter.
    bool txtc(quint16 voltageIndex);
    bool tctx(quint16 voltageIndex);
    bool positive();
    bool negative();
    bool stop();
    bool discharge();

    // The transmitter's own test shots, whatever Settings::tanrow() holds:
    // pulse, 40 ms, start and collect `samples` converted samples into data,
    // stop, discharge, 20 ms. A pair is a positive shot followed at once by
    // a negative one.
    bool positiveShot(ReceiversData& data, quint16 samples);
    bool negativeShot(ReceiversData& data, quint16 samples);
    bool testPulsePair(ReceiversData& positive, ReceiversData& negative, quint16 samples);

    // Reads a positive pulse that the caller has set up and started, the
    // clock running since the set-up began: the output current and voltage,
    // `samples` at a time, until the resistance U / (|I| x 0.5 / divisor)
    // reaches target or `duration` ms have passed; at least one reading, and
    // resistance holds the last. Then stop, discharge, 20 ms. A failed
    // reading leaves the pulse on for the recovery.
    bool holdOpenPulse(const QElapsedTimer& clock, const QString& step, quint16 voltageIndex, quint16 samples,
                       float divisor, float target, quint16 duration, float& resistance);
    // The output reaches half the voltage of the index in use (and can be
    // read at all); step names the caller's function in the diagnostic.
    bool checkOutputVoltage(const QString& step, float voltage, quint16 voltageIndex);

    // Output-current and output-voltage receivers on at the set rate (100 ms
    // to settle after a rate change), the input-voltage receivers off.
    bool setOutputReceivers();
    // Relays a and b of one hub on the current lines, applied, 20 ms.
    bool switchCurrentElectrodes(quint8 hub, quint8 a, quint8 b);

    // Switches M and N onto rows 1 to 7 and swaps the receivers of even
    // channels whose M relay lies above N on one hub; then applies.
    bool switchPotentialElectrodes(const Channels& channels);

private:
    bool pulseSource(bool tanrow, quint16 voltageIndex);
    bool shot(bool positive, ReceiversData& data, quint16 samples);
};
