/*
 * Passes runLha and openLzh directly to the export macros, marked thread-safe.
 */
#include "Families.h"

ARC_COMMAND_EXPORT(Unlha, arcbackend::runLha)
ARC_LISTING_EXPORTS(Unlha, arcbackend::openLzh)
ARC_THREAD_SAFE_EXPORT
