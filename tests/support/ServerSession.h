#pragma once

#include "ClientConnection.h"
#include "ServerProcess.h"

// Where an end-to-end case starts: the built server on the simulated
// instrument (or as given) and a client connected to its task port.
class ServerSession
{
public:
    ServerSession();
    ServerSession(const QString& binary, const QString& pluginDir);

    // Starts the server and connects the client; false when either failed.
    bool start();

    ServerProcess& server() { return m_server; }
    ClientConnection& client() { return m_client; }

private:
    ServerProcess m_server;
    ClientConnection m_client;
};
