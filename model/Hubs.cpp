/*
 * Creates the shared instance on first use and never deletes it.
 */
#include "Hubs.h"

Hubs* Hubs::instance()
{
    static Hubs* const singleton = new Hubs;
    return singleton;
}
