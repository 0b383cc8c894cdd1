/*
 * Defines the virtual destructor that lets messages be deleted through this base.
 */
#include "TaskReport.h"

TaskReport::~TaskReport() = default;
