// The client receive path as the service runs it: a byte stream arriving in
// reads of varying size, cut at the delimiter with the buffer's bound, each
// frame's lengths and digest checked and its task built from the body.
//
// The cutting is also compared with the plain way of doing it (find the
// first delimiter, remove up to it, again), which must give the same frames
// and leave the same bytes however the stream is split, with the search
// resumed across reads and frames declined now and then (a client whose
// reports wait unsent) and taken later.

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

Cut serviceCut(const QList<QByteArray>& reads, quint32 state)
{
    Cut cut;
    int searched = 0;
    for (const QByteArray& read : reads) {
        cut.left.append(read);
        // Declines about one frame in four until all of this read is taken.
        while (!Server::takeFrames(cut.left, searched, Bound, [&cut, &state](const QByteArray& frame) {
            state = state * 1103515245u + 12345u;
            if ((state >> 16) % 4 == 0)
                return false;
            cut.frames.append(frame);
            return true;
        })) {
        }
    }
    return cut;
}

// Read sizes from a small generator seeded by the input, so that every
// input is split the same way each time it runs.
quint32 seed(const QByteArray& stream)
{
    quint32 state = 2166136261u;
    for (int i = 0; i < qMin(stream.size(), 16); ++i)
        state = (state ^ quint8(stream.at(i))) * 16777619u;
    return state;
}

QList<QByteArray> split(const QByteArray& stream)
{
    QList<QByteArray> reads;
    quint32 state = seed(stream);
    int at = 0;
    while (at < stream.size()) {
        state = state * 1103515245u + 12345u;
        const int size = 1 + int((state >> 16) % 200);
        reads.append(stream.mid(at, size));
        at += size;
    }
    return reads;
}

void check(const QList<QByteArray>& reads, quint32 state)
{
    const Cut plain = plainCut(reads);
    const Cut service = serviceCut(reads, state);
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray stream(reinterpret_cast<const char*>(data), int(size));
    check(QList<QByteArray>() << stream, seed(stream) ^ 0x5a5a5a5au);
    check(split(stream), seed(stream));
    return 0;
}
