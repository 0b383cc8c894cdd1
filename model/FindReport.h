/*
 * Holds the outcome of a module search, filled by the setter before encoding or by fromByteArray()
 * when decoding.
 */
#pragma once

#include <QMap>
#include <QPair>
#include <QString>

#include "Report.h"

// The modules of one hub: long name to (answered, firmware version).
class FindReport : public Report
{
public:
    int code() const override { return 5; }
    QByteArray toByteArray() const override;
    void fromByteArray(const QByteArray& body) override;
    void reset() override;

    void setDevicesNamesStatesFirmwares(const QMap<QString, QPair<bool, quint16>>& devicesNamesStatesFirmwares)
    {
        m_devicesNamesStatesFirmwares = devicesNamesStatesFirmwares;
    }
    // Returns a reference to the member, so a later set, decode or reset changes what the caller
    // sees.
    const QMap<QString, QPair<bool, quint16>>& devicesNamesStatesFirmwares() const
    {
        return m_devicesNamesStatesFirmwares;
    }

private:
    QMap<QString, QPair<bool, quint16>> m_devicesNamesStatesFirmwares;
};
