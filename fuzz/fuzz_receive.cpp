// The client receive path as the service runs it: a byte stream arriving in
// reads of varying size, cut at the delimiter with the buffer's bound, each
// frame's lengths and digest checked and its task built from the body.
//
// The cutting is also compared with the plain way of doing it (find the
// first delimiter, remove up to it, again), which must give the same frames
// and leave the same bytes however the stream is split.

#include "FuzzSupport.h"
#include "Server.h"
#include "ServerSide.h"
#include "Task.h"

#include <QList>

#include <cstddef>
#include <cstdint>

namespace {

// Small enough that the fuzzer's inputs reach it.
constexpr int Bound = 512;

struct Cut
{
    QList<QByteArray> frames;
    QByteArray left;
};

Cut plainCut(const QList<QByteArray>& reads)
{
    const QByteArray& delimiter = ServerSide::Property::Delimiter;
    Cut cut;
    for (const QByteArray& read : reads) {
        cut.left.append(read);
        int index;
        while ((index = cut.left.indexOf(delimiter)) >= 0) {
            cut.frames.append(cut.left.left(index));
            cut.left.remove(0, index + delimiter.size());
        }
        if (cut.left.size() > Bound)
            cut.left = cut.left.right(delimiter.size() - 1);
    }
    return cut;
}

Cut serviceCut(const QList<QByteArray>& reads)
{
    Cut cut;
    for (const QByteArray& read : reads) {
        cut.left.append(read);
        Server::takeFrames(cut.left, Bound, [&cut](const QByteArray& frame) { cut.frames.append(frame); });
    }
    return cut;
}

// Read sizes from a small generator seeded by the input, so that every
// input is split the same way each time it runs.
QList<QByteArray> split(const QByteArray& stream)
{
    QList<QByteArray> reads;
    quint32 state = 2166136261u;
    for (int i = 0; i < qMin(stream.size(), 16); ++i)
        state = (state ^ quint8(stream.at(i))) * 16777619u;
    int at = 0;
    while (at < stream.size()) {
        state = state * 1103515245u + 12345u;
        const int size = 1 + int((state >> 16) % 200);
        reads.append(stream.mid(at, size));
        at += size;
    }
    return reads;
}

void check(const QList<QByteArray>& reads)
{
    const Cut plain = plainCut(reads);
    const Cut service = serviceCut(reads);
    if (plain.frames != service.frames)
        FuzzSupport::fail("frames differ from the plain cut");
    if (plain.left != service.left)
        FuzzSupport::fail("bytes left differ from the plain cut", plain.left, service.left);

    for (const QByteArray& frame : service.frames) {
        Server::readFrame(frame, [](const Task& task) {
            const int code = task.code();
            if (code < 0 || code > 14 || code == 4)
                FuzzSupport::fail("a frame built a task of no task code");
            // What the dispatcher and a task thread would read of it.
            (void)task.toByteArray();
        });
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::quietWarnings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray stream(reinterpret_cast<const char*>(data), int(size));
    check(QList<QByteArray>() << stream);
    check(split(stream));
    return 0;
}
