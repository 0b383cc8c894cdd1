#pragma once

#include <QByteArray>
#include <QtGlobal>

// A TCP client on the loopback whose receive buffer is as small as the
// kernel allows: once it stops reading, its window closes after a kilobyte
// or so, and the server's bytes wait unsent on the server's side.
// Plain blocking socket calls, so that the test alone decides when it reads.
class SmallWindowClient
{
public:
    explicit SmallWindowClient(quint16 port);
    ~SmallWindowClient();
    SmallWindowClient(const SmallWindowClient&) = delete;
    SmallWindowClient& operator=(const SmallWindowClient&) = delete;

    bool connected() const { return m_descriptor >= 0; }
    // Bytes the kernel has taken for this client and it has not read.
    int queuedBytes() const;
    // The receive buffer the kernel gave it, as the kernel tells it. The
    // window it offers never exceeds it, so no more than this is ever on
    // its way to it, or taken by it and not yet acknowledged.
    int receiveBuffer() const;
    // Whatever comes within `timeoutMs`; empty when nothing came or the
    // connection has ended.
    QByteArray read(int timeoutMs);

private:
    int m_descriptor;
};
