#pragma once

#include <QCanBusFactoryV2>
#include <QObject>

// Creates the simulated instrument for any interface name. When the
// environment names a control socket (VELMORA_SIMULATOR_CONTROL), the test
// steers the simulator's faults through it.
class SimulatorPlugin : public QObject, public QCanBusFactoryV2
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QCanBusFactory" FILE "plugin.json")
    Q_INTERFACES(QCanBusFactoryV2)

public:
    QList<QCanBusDeviceInfo> availableDevices(QString* errorMessage) const override;
    QCanBusDevice* createDevice(const QString& interfaceName, QString* errorMessage) const override;
};
