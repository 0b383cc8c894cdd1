/*
 * Carries a map of hub readings to the client as a report with code 10, the same code as
 * SensorsTask, and can rebuild it from a body.
 */
#pragma once

#include <QMap>

#include "Report.h"
#include "SensorsData.h"

// The supply readings of every hub.
class SensorsReport : public Report
{
public:
    int code() const override { return 10; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;
    void reset() override;

    void setHubsSensorsData(const QMap<quint8, SensorsData>& hubsSensorsData) { m_hubsSensorsData = hubsSensorsData; }
    const QMap<quint8, SensorsData>& hubsSensorsData() const { return m_hubsSensorsData; }

private:
    QMap<quint8, SensorsData> m_hubsSensorsData;
};
