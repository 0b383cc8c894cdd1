/*
 * Carries the samples of a self-potential measurement, keyed by input-voltage channel, under code
 * 12.
 */
#pragma once

#include <QMap>
#include <QVector>

#include "Report.h"

// The self-potential samples of every channel, mV.
class SpReport : public Report
{
public:
    int code() const override { return 12; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;
    void reset() override;

    // Set apart from the map: nothing here compares this count with the length of the vectors, so
    // the caller has to keep the two in step.
    void setSamples(quint16 samples) { m_samples = samples; }
    void setChannelsInputVoltageSamples(const QMap<quint8, QVector<float>>& channelsInputVoltageSamples)
    {
        m_channelsInputVoltageSamples = channelsInputVoltageSamples;
    }
    quint16 samples() const { return m_samples; }
    const QMap<quint8, QVector<float>>& channelsInputVoltageSamples() const { return m_channelsInputVoltageSamples; }

private:
    quint16 m_samples = 0;
    QMap<quint8, QVector<float>> m_channelsInputVoltageSamples;
};
