#pragma once

#include <QString>

#include <functional>

class QCanBusDevice;

// The one place where the CAN device is created, so that tests can put a
// simulated device in its stead.
class CanBusDeviceFactory
{
public:
    // By default the "socketcan" device on "can0"; null when there is none.
    static QCanBusDevice* create(QString* errorString);
    // An empty function restores the default.
    static void setFactory(std::function<QCanBusDevice*(QString*)> factory);
};
