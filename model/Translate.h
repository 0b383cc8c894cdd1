#pragma once

#include <QtGlobal>

// The language switch: locale 1 installs the embedded Russian translation,
// any other locale leaves the English source texts.
class Translate
{
public:
    // Safe from any thread; calls are serialised. The translator always
    // belongs to the application's thread, whose event loop deletes the
    // one that is replaced.
    static void translate(quint8 locale);
};
