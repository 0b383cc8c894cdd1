/*
 * Connects a blocking TCP socket to a port of this machine and lets the caller see how many bytes
 * wait in the kernel before it reads them. If the socket can't be created, configured or
 * connected, the descriptor is -1, and the later calls then give zero or an empty array instead of
 * an error.
 */
#include "SmallWindowClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

SmallWindowClient::SmallWindowClient(quint16 port)
    : m_descriptor(::socket(AF_INET, SOCK_STREAM, 0))
{
    if (m_descriptor < 0)
        return;
    // Set before connecting: the window scale is agreed on in the handshake.
    const int small = 1024;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::setsockopt(m_descriptor, SOL_SOCKET, SO_RCVBUF, &small, sizeof small) != 0
        || ::connect(m_descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_descriptor);
        // Marks the object as not connected and keeps the destructor from closing the same number
        // twice.
        m_descriptor = -1;
    }
}

SmallWindowClient::~SmallWindowClient()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

int SmallWindowClient::queuedBytes() const
{
    int queued = 0;
    if (m_descriptor < 0 || ::ioctl(m_descriptor, FIONREAD, &queued) != 0)
        return 0;
    return queued;
}

int SmallWindowClient::receiveBuffer() const
{
    int size = 0;
    socklen_t length = sizeof size;
    if (m_descriptor < 0 || ::getsockopt(m_descriptor, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0)
        return 0;
    return size;
}

QByteArray SmallWindowClient::read(int timeoutMs)
{
    if (m_descriptor < 0)
        return {};
    pollfd ready{m_descriptor, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) <= 0)
        return {};
    // One call returns at most 4096 bytes, so a longer stream takes repeated calls.
    char buffer[4096];
    const ssize_t size = ::recv(m_descriptor, buffer, sizeof buffer, 0);
    if (size <= 0)
        return {};
    return QByteArray(buffer, int(size));
}
