#pragma once

// Builds self-potential tasks from short texts, channels written as in
// EriScenario: "0=0:14/0:16 1=0:16/0:18" (channel=M/N, electrodes hub:relay).

#include "SpTask.h"

#include <QString>

namespace SpScenario {

SpTask task(const QString& channels, quint32 identifier = 7);

} // namespace SpScenario
