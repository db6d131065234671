#pragma once
// The command functions and listings of each archive family, shared by the modules that export
// them under the family's names.

#include "ArcBackend.h"
#include "Handles.h"

#include <sys/types.h>

namespace arcbackend {

extern const Family LhaFamily, ZipFamily, CabFamily, TarFamily, RarFamily;

int32_t runLha(const char *line, char *output, uint32_t size);
int32_t runUnzip(const char *line, char *output, uint32_t size);
int32_t runZip(const char *line, char *output, uint32_t size);
int32_t runCab(const char *line, char *output, uint32_t size);
int32_t runTar(const char *line, char *output, uint32_t size);

// LZH through lhasa. listLzh: false when lhasa finds no LZH header in the file. extractLzh:
// read is false when it found none (the caller then tries libarchive).
bool listLzh(const char *path, Listing &listing);
// The LZH listing: lhasa's, else libarchive's.
HARC openLzh(const char *path);
int32_t extractLzh(const ExtractJob &job, std::string &report, bool &read);

// The first of names found in PATH, with its folder; empty when none is.
std::string findProgram(std::initializer_list<const char *> names);
// Runs program without a shell, its output into outFd (or collected into text when outFd is -1);
// true when it exits with 0.
// A pipe, both ends closed on exec.
bool makePipe(TFd &readEnd, TFd &writeEnd);

bool runProgram(const std::string &program, const std::vector<std::string> &args, int outFd, std::string *text);
// The same in two steps, for a caller that reads the output as it comes: the process (or -1),
// then whether it exited with 0.
pid_t spawnProgram(const std::string &program, const std::vector<std::string> &args, int outFd);
bool waitProgram(pid_t pid);

// RAR through unar and lsar, which read solid and old archives (libarchive where they are missing).
int32_t runUnar(const char *line, char *output, uint32_t size);
HARC openUnar(const char *path);
// The files of lsar's JSON listing ("lsar -j"); false when it is none.
bool parseLsarListing(const std::string &text, Listing &listing);

// ARJ through the 7-Zip program (libarchive reads no ARJ).
int32_t runArj(const char *line, char *output, uint32_t size);
HARC openArj(const char *path);
// The entries of a 7-Zip technical listing ("7zz l -slt"); false when it has none.
bool parse7zListing(const std::string &text, Listing &listing);

// Runs body and turns any C++ exception into a result, since none may cross the C boundary.
int32_t guarded(const std::function<int32_t()> &body);
HARC guardedOpen(const std::function<HARC()> &body);

} // namespace arcbackend

#define ARC_LISTING_EXPORTS(prefix, opener)                                                          \
    ARC_EXPORT HARC prefix##OpenArchive(uintptr_t, const char *name, uint32_t)                       \
    {                                                                                                \
        return arcbackend::guardedOpen([&] { return opener(name); });                                \
    }                                                                                                \
    ARC_EXPORT int32_t prefix##CloseArchive(HARC arc) { return arcbackend::closeHandle(arc); }       \
    ARC_EXPORT int32_t prefix##FindFirst(HARC arc, const char *wild, ArcIndividualInfo *info)        \
    {                                                                                                \
        return arcbackend::findFirst(arc, wild, info);                                               \
    }                                                                                                \
    ARC_EXPORT int32_t prefix##FindNext(HARC arc, ArcIndividualInfo *info) { return arcbackend::findNext(arc, info); }

// Every call works on its own handle or command line, and what the families share is read-only
// or locked: the host may call the module from several threads at once.
#define ARC_THREAD_SAFE_EXPORT                                                                       \
    ARC_EXPORT int32_t IsThreadSafe(void) { return 1; }

#define ARC_COMMAND_EXPORT(name, runner)                                                             \
    ARC_EXPORT int32_t name(uintptr_t, const char *line, char *output, uint32_t size)                \
    {                                                                                                \
        return arcbackend::guarded([&] { return runner(line, output, size); });                      \
    }
