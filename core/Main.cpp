/*
 * Runs the client service and the identification service on one Qt event loop.
 */
#include "Hardware.h"
#include "Info.h"
#include "Server.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    Server server(nullptr);
    Info info(Hardware::ServerSide::Property::Name, nullptr);
    return application.exec();
}
