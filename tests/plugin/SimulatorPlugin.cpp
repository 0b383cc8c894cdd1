/*
 * Hands Qt's CAN bus framework a newly built simulated instrument for each device it asks for.
 */
#include "SimulatorPlugin.h"

#include "SimulatedInstrument.h"
#include "SimulatorControl.h"

QList<QCanBusDeviceInfo> SimulatorPlugin::availableDevices(QString* errorMessage) const
{
    if (errorMessage != nullptr)
        errorMessage->clear();
    // Nothing is offered for discovery; createDevice works without a listed device.
    return {};
}

QCanBusDevice* SimulatorPlugin::createDevice(const QString&, QString* errorMessage) const
{
    if (errorMessage != nullptr)
        errorMessage->clear();
    SimulatedInstrument* instrument = new SimulatedInstrument();
    const QString control = qEnvironmentVariable("VELMORA_SIMULATOR_CONTROL");
    // The control object makes itself a child of the instrument and is deleted along with it.
    if (!control.isEmpty())
        new SimulatorControl(control, instrument);
    return instrument;
}
