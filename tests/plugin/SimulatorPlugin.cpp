/*
 * Gives Qt's CAN bus plugin interface a simulated instrument in place of real hardware, and
 * announces no devices.
 */
#include "SimulatorPlugin.h"

#include "LossyInstrument.h"
#include "SimulatorControl.h"

QList<QCanBusDeviceInfo> SimulatorPlugin::availableDevices(QString* errorMessage) const
{
    if (errorMessage != nullptr)
        errorMessage->clear();
    return {};
}

QCanBusDevice* SimulatorPlugin::createDevice(const QString&, QString* errorMessage) const
{
    if (errorMessage != nullptr)
        errorMessage->clear();
    LossyInstrument* instrument = new LossyInstrument();
    const QString control = qEnvironmentVariable("VELMORA_SIMULATOR_CONTROL");
    // The pointer need not be kept: the control makes itself a child of the instrument and is
    // deleted with it.
    if (!control.isEmpty())
        new SimulatorControl(control, instrument);
    return instrument;
}
