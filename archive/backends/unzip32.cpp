/*
 * Passes runUnzip and an openArchive opener for the ZIP family to the export macros.
 */
#include "Families.h"

static HARC openZip(const char *name) { return arcbackend::openArchive(arcbackend::ZipFamily, name); }

ARC_COMMAND_EXPORT(UnZip, arcbackend::runUnzip)
ARC_LISTING_EXPORTS(UnZip, openZip)
ARC_THREAD_SAFE_EXPORT
