// Every task body through its class's decoder and encoder. The first byte
// is the task code, the rest the body. A body that decodes must encode to
// bytes that decode to the same values: encoding those again gives the same
// bytes, and the identifier is the body's first four bytes.

#include "FuzzSupport.h"
#include "Server.h"
#include "Task.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const quint8 code = data[0];
    const QByteArray body(reinterpret_cast<const char*>(data) + 1, int(size) - 1);

    QByteArray encoded;
    quint32 identifier = 0;
    if (!Server::buildTask(code, body, [&](const Task& task) {
            if (task.code() != code)
                FuzzSupport::fail("the task built is of another code");
            identifier = task.identifier();
            encoded = task.toByteArray();
        }))
        return 0;

    if (body.size() >= 4) {
        const quint32 sent = quint32(quint8(body.at(0))) << 24 | quint32(quint8(body.at(1))) << 16
                             | quint32(quint8(body.at(2))) << 8 | quint32(quint8(body.at(3)));
        if (identifier != sent)
            FuzzSupport::fail("identifier not taken from the body", body, encoded);
    } else if (identifier != 0) {
        FuzzSupport::fail("a short body gave an identifier", body, encoded);
    }

    QByteArray again;
    Server::buildTask(code, encoded, [&](const Task& task) {
        if (task.identifier() != identifier)
            FuzzSupport::fail("identifier lost in the round trip", encoded);
        again = task.toByteArray();
    });
    if (again != encoded)
        FuzzSupport::fail("decoding the encoded body changed it", encoded, again);
    return 0;
}
