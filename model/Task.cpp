/*
 * Supplies the timeout of 0 for tasks that do not override it.
 */
#include "Task.h"

int Task::timeout() const
{
    return 0;
}
