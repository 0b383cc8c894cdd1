/*
 * Holds one measurement's samples between the code that fills them and the message body. The
 * setters replace whole fields, toByteArray writes them out, and fromByteArray fills the same
 * fields on the receiving side for the getters. Pulse and pause samples are kept apart throughout,
 * for the output current, the output voltage and each input channel.
 */
#pragma once

#include <QList>
#include <QMap>
#include <QVector>

#include "Report.h"

// The samples of the resistivity measurement cycles. Lists hold one vector
// per cycle; times are ms from the start of the cycles; current mA, voltage mV.
class EriReport : public Report
{
public:
    using CyclesSamples = QList<QVector<float>>;
    using ChannelsCyclesSamples = QMap<quint8, CyclesSamples>;

    int code() const override { return 3; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;
    // A new data member needs a line here as well as in both conversion methods.
    void reset() override;

    // The three counts are stored and sent as given, not derived from the lists, so the caller
    // must keep them in step. The types limit them: 256 cycles would wrap to 0, and sample counts
    // end at 65535.
    void setCycles(quint8 cycles) { m_cycles = cycles; }
    void setPulseSamples(quint16 pulseSamples) { m_pulseSamples = pulseSamples; }
    void setPauseSamples(quint16 pauseSamples) { m_pauseSamples = pauseSamples; }
    // Milliseconds in 32 bits reach about 49 days before they wrap.
    void setPulseSamplesBeginningsTimeStamps(const QVector<quint32>& timeStamps)
    {
        m_pulseSamplesBeginningsTimeStamps = timeStamps;
    }
    void setPauseSamplesBeginningsTimeStamps(const QVector<quint32>& timeStamps)
    {
        m_pauseSamplesBeginningsTimeStamps = timeStamps;
    }
    // The outer index is the cycle, the inner one the sample. Qt containers share their data on
    // assignment, so no samples are copied until one side changes.
    void setOutputCurrentPulseSamples(const CyclesSamples& samples) { m_outputCurrentPulseSamples = samples; }
    void setOutputCurrentPauseSamples(const CyclesSamples& samples) { m_outputCurrentPauseSamples = samples; }
    void setOutputVoltagePulseSamples(const CyclesSamples& samples) { m_outputVoltagePulseSamples = samples; }
    void setOutputVoltagePauseSamples(const CyclesSamples& samples) { m_outputVoltagePauseSamples = samples; }
    void setChannelsInputVoltagePulseSamples(const ChannelsCyclesSamples& samples)
    {
        m_channelsInputVoltagePulseSamples = samples;
    }
    void setChannelsInputVoltagePauseSamples(const ChannelsCyclesSamples& samples)
    {
        m_channelsInputVoltagePauseSamples = samples;
    }

    quint8 cycles() const { return m_cycles; }
    quint16 pulseSamples() const { return m_pulseSamples; }
    quint16 pauseSamples() const { return m_pauseSamples; }
    // The container getters return references into this object; a setter, reset or fromByteArray
    // changes what they show, so take a copy to keep the values.
    const QVector<quint32>& pulseSamplesBeginningsTimeStamps() const { return m_pulseSamplesBeginningsTimeStamps; }
    const QVector<quint32>& pauseSamplesBeginningsTimeStamps() const { return m_pauseSamplesBeginningsTimeStamps; }
    const CyclesSamples& outputCurrentPulseSamples() const { return m_outputCurrentPulseSamples; }
    const CyclesSamples& outputCurrentPauseSamples() const { return m_outputCurrentPauseSamples; }
    const CyclesSamples& outputVoltagePulseSamples() const { return m_outputVoltagePulseSamples; }
    const CyclesSamples& outputVoltagePauseSamples() const { return m_outputVoltagePauseSamples; }
    // A decoded body that repeats a channel leaves several entries under one key; value() then
    // returns the one read last.
    const ChannelsCyclesSamples& channelsInputVoltagePulseSamples() const { return m_channelsInputVoltagePulseSamples; }
    const ChannelsCyclesSamples& channelsInputVoltagePauseSamples() const { return m_channelsInputVoltagePauseSamples; }

private:
    // The members stand in the order in which they are written to the body.
    quint8 m_cycles = 0;
    quint16 m_pulseSamples = 0;
    quint16 m_pauseSamples = 0;
    QVector<quint32> m_pulseSamplesBeginningsTimeStamps;
    QVector<quint32> m_pauseSamplesBeginningsTimeStamps;
    CyclesSamples m_outputCurrentPulseSamples;
    CyclesSamples m_outputCurrentPauseSamples;
    CyclesSamples m_outputVoltagePulseSamples;
    CyclesSamples m_outputVoltagePauseSamples;
    ChannelsCyclesSamples m_channelsInputVoltagePulseSamples;
    ChannelsCyclesSamples m_channelsInputVoltagePauseSamples;
};
