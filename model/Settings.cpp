#include "Settings.h"

Settings* Settings::instance()
{
    // Created once, also when two threads make the first call; never deleted.
    static Settings* const singleton = new Settings;
    return singleton;
}
