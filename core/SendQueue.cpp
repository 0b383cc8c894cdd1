/*
 * Asks the kernel for a TCP socket's unsent bytes, then for its unacknowledged ones if that fails;
 * outside Linux it asks for neither.
 */
#include "SendQueue.h"

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

SendQueue::Reading SendQueue::read(qintptr descriptor)
{
#ifdef Q_OS_LINUX
    int bytes = 0;
    if (::ioctl(int(descriptor), SIOCOUTQNSD, &bytes) == 0)
        return {bytes, Count::Unsent};
    bytes = 0;
    if (::ioctl(int(descriptor), SIOCOUTQ, &bytes) == 0)
        return {bytes, Count::Unacknowledged};
#else
    Q_UNUSED(descriptor);
#endif
    return {0, Count::None};
}
