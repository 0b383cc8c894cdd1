#include "SpScenario.h"

#include "Customize.h"
#include "EriScenario.h"

#include <QDataStream>

namespace SpScenario {

SpTask task(const QString& channels, quint32 identifier)
{
    // The task has no setters: it is read from the client's body.
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    Customize::customizeDataStream(&stream);
    stream << identifier << EriScenario::channels(channels);
    SpTask result;
    result.fromByteArray(body);
    return result;
}

} // namespace SpScenario
