#include "FuzzSupport.h"

#include <QString>
#include <QtGlobal>

namespace {
void dropMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // A fatal message still ends the run, so that libFuzzer sees it.
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(dropMessage);
    return 0;
}
