#pragma once

#include <QtGlobal>

// What the kernel still holds of the bytes written to a TCP socket, as far
// as it tells. It counts either the bytes not sent yet or, where that
// request is not available (qemu-arm's user mode does not pass it on), the
// bytes the peer has not acknowledged, which take in the unsent ones.
class SendQueue
{
public:
    enum class Count { Unsent, Unacknowledged, None };
    struct Reading
    {
        qint64 bytes;
        Count count;
    };

    // 0 bytes and Count::None where the kernel tells neither count.
    static Reading read(qintptr descriptor);
};
