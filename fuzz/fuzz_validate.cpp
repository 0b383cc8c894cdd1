// Every task body decoded and handed to its thread's validation, as the
// dispatcher's thread would run it first: the thread is built and never
// started, and no bus is there. The first byte is the task code, the second
// the process-wide state that validations read (the hub count less one
// in its low two bits, sixty samples per second in bit 4, tanrow in bit 5),
// the rest the body.

#include "Core.h"
#include "FuzzSupport.h"
#include "Hubs.h"
#include "Server.h"
#include "Settings.h"
#include "Task.h"
#include "UsualThread.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const quint8 code = data[0];
    const quint8 state = data[1];
    const QByteArray body(reinterpret_cast<const char*>(data) + 2, int(size) - 2);

    Hubs::instance()->setHubs(quint8(1 + (state & 0x03)));
    Settings::instance()->setSixtySamplesPerSecond((state & 0x10) != 0);
    Settings::instance()->setTanrow((state & 0x20) != 0);

    Server::buildTask(code, body, [](const Task& task) {
        const std::unique_ptr<UsualThread> thread(Core::makeTaskThread(task, nullptr));
        // Cancel is answered by the dispatcher itself.
        if (thread == nullptr && task.code() != 0)
            FuzzSupport::fail("a task code without its thread");
        if (thread != nullptr)
            (void)thread->validateTask();
    });
    return 0;
}
