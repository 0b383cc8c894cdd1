#pragma once

// Shared by the fuzz targets: silence for the service's warnings (one per
// damaged frame would drown the fuzzer's own output), set up once for every
// target before its first input, and a loud stop that libFuzzer records as
// a crash with its input.

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

namespace FuzzSupport {

[[noreturn]] inline void fail(const char* what, const QByteArray& first = QByteArray(),
                              const QByteArray& second = QByteArray())
{
    std::fprintf(stderr, "%s\n  %s\n  %s\n", what, first.toHex().constData(), second.toHex().constData());
    std::abort();
}

} // namespace FuzzSupport
