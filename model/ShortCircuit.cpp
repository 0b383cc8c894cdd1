/*
 * Creates the one instance on the first call and never deletes it.
 */
#include "ShortCircuit.h"

ShortCircuit* ShortCircuit::instance()
{
    static ShortCircuit* const singleton = new ShortCircuit;
    return singleton;
}
