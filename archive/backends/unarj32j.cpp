/*
 * Passes runArj and openArj directly to the export macros, marked thread-safe.
 */
#include "Families.h"

ARC_COMMAND_EXPORT(Unarj, arcbackend::runArj)
ARC_LISTING_EXPORTS(Unarj, arcbackend::openArj)
ARC_THREAD_SAFE_EXPORT
