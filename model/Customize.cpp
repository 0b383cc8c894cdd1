/*
 * Pins the stream's format and returns the same pointer for chaining.
 */
#include "Customize.h"

QDataStream* Customize::customizeDataStream(QDataStream* stream)
{
    Q_CHECK_PTR(stream);
    if (!stream)
        qBadAlloc();
    stream->setVersion(QDataStream::Qt_5_6);
    return stream;
}
