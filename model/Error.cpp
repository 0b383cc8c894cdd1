/*
 * Supplies the display titles of server-side failures, one function per failure. Each function
 * passes a fixed English text to tr and returns the result, with no state and no dependence on the
 * others. When no translation is found, the English text itself is returned.
 */
#include "Hardware.h"

#include <QObject>

// Each title is looked up when it is produced, so a text follows the
// language installed at that moment.
namespace Hardware {
namespace ServerSide {
namespace Error {

// The English text is also the key of the translation, so rewording it here loses the translated
// title until the translation files follow. The context is QObject, shared with the device names.
QString CanNotAccessDataBus() { return QObject::tr("Can not access data bus"); }
QString CanNotReceiveFrame() { return QObject::tr("Can not receive frame"); }
QString CanNotSendFrame() { return QObject::tr("Can not send frame"); }
QString CircuitBreakerTripped() { return QObject::tr("Circuit breaker tripped"); }
QString DataBusError() { return QObject::tr("Data bus error"); }
QString DeviceDoesNotRespond() { return QObject::tr("Device does not respond"); }
QString InitializationError() { return QObject::tr("Initialization error"); }
QString InvalidTask() { return QObject::tr("Invalid task"); }
// External and internal supply have separate titles, so a caller must know which of the two was
// low.
QString LowExternalSupplyVoltage() { return QObject::tr("Low external supply voltage"); }
QString LowInternalSupplyVoltage() { return QObject::tr("Low internal supply voltage"); }
QString OpenCircuit() { return QObject::tr("Open circuit"); }
QString RunningAnotherTask() { return QObject::tr("Running another task"); }
QString RunningSystemRecovery() { return QObject::tr("Running system recovery"); }
QString SupplyManagerDetectedHighOutputCurrent()
{
    return QObject::tr("Supply manager detected high output current");
}
QString SupplyManagerDetectedInvalidExternalSupplyVoltage()
{
    return QObject::tr("Supply manager detected invalid external supply voltage");
}
QString TooHighOutputPower() { return QObject::tr("Too high output power"); }
// Long pulses have two titles, told apart by the detecting device: the controller here, the
// transmitter itself in TransmitterDetectedLongPulse.
QString TransmitterControllerDetectedLongPulse()
{
    return QObject::tr("Transmitter controller detected long pulse");
}
QString TransmitterDetectedDischargerFailure()
{
    return QObject::tr("Transmitter detected discharger failure");
}
QString TransmitterDetectedHighTemperature()
{
    return QObject::tr("Transmitter detected high temperature");
}
QString TransmitterDetectedLongPulse() { return QObject::tr("Transmitter detected long pulse"); }
QString TransmitterDetectedShortCircuit() { return QObject::tr("Transmitter detected short circuit"); }
QString TransmitterDoesNotWork() { return QObject::tr("Transmitter does not work"); }
// Titles change with the language, so they suit display, not comparison with a text stored
// earlier.
QString UnknownError() { return QObject::tr("Unknown error"); }
QString WrongTransmitterConnection() { return QObject::tr("Wrong transmitter connection"); }

} // namespace Error
} // namespace ServerSide
} // namespace Hardware
