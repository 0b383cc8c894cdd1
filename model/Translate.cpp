#include "Translate.h"

#include <QCoreApplication>
#include <QTranslator>

#include <mutex>

namespace {

constexpr quint8 Russian = 1;

} // namespace

void Translate::translate(quint8 locale)
{
    static std::mutex mutex;
    static QTranslator* translator = nullptr;
    // Referenced here so that the linker keeps the embedded translation of
    // the static library.
    static const bool resourceReady = [] {
        Q_INIT_RESOURCE(velmora_translations);
        return true;
    }();
    Q_UNUSED(resourceReady);

    std::lock_guard<std::mutex> lock(mutex);
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        translator->deleteLater();
        translator = nullptr;
    }
    if (locale != Russian)
        return;

    translator = new QTranslator;
    // A caller on a task thread must not leave the translator to that
    // thread: its deletion is later posted to the owner's event loop.
    if (QCoreApplication* application = QCoreApplication::instance())
        translator->moveToThread(application->thread());
    translator->load(QStringLiteral(":/qm/Rus.qm"));
    QCoreApplication::installTranslator(translator);
}
