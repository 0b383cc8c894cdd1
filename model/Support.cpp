/*
 * Creates the one instance on the first call and never deletes it.
 */
#include "Support.h"

Support* Support::instance()
{
    static Support* const singleton = new Support;
    return singleton;
}
