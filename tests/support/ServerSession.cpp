/*
 * Joins server and client, connecting only once the server listens on its ports.
 */
#include "ServerSession.h"

ServerSession::ServerSession() = default;

ServerSession::ServerSession(const QString& binary, const QString& pluginDir)
    : m_server(binary, pluginDir)
{
}

bool ServerSession::start()
{
    return m_server.start() && m_client.connectTo();
}
