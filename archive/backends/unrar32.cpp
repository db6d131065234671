/*
 * Passes runUnar and openUnar directly to the export macros, marked thread-safe.
 */
#include "Families.h"

ARC_COMMAND_EXPORT(Unrar, arcbackend::runUnar)
ARC_LISTING_EXPORTS(Unrar, arcbackend::openUnar)
ARC_THREAD_SAFE_EXPORT
