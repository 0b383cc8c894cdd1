/*
 * Creates the CAN device through an installed function if there is one, otherwise through Qt's
 * plugin, with a mutex guarding the function.
 */
#include "CanBusDeviceFactory.h"

#include <QCanBus>

#include <mutex>

namespace {

std::mutex factoryMutex;
std::function<QCanBusDevice*(QString*)> factoryFunction;

} // namespace

QCanBusDevice* CanBusDeviceFactory::create(QString* errorString)
{
    std::function<QCanBusDevice*(QString*)> factory;
    {
        // Only the copy is made under the lock, so a factory may itself call setFactory without
        // deadlock.
        std::lock_guard<std::mutex> lock(factoryMutex);
        factory = factoryFunction;
    }
    if (factory)
        return factory(errorString);
    return QCanBus::instance()->createDevice(QStringLiteral("socketcan"), QStringLiteral("can0"), errorString);
}

void CanBusDeviceFactory::setFactory(std::function<QCanBusDevice*(QString*)> factory)
{
    std::lock_guard<std::mutex> lock(factoryMutex);
    factoryFunction = std::move(factory);
}
