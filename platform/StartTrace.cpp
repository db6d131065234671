#include "StartTrace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

FILE *traceFile()
{
    // Opened on the first mark; the file is the launcher's, named in the environment.
    static FILE *const file = [] {
        const char *path = std::getenv("PICTLANE_START_TRACE");
        return path && *path ? std::fopen(path, "ae") : nullptr;
    }();
    return file;
}

} // namespace

bool StartTracing()
{
    return traceFile() != nullptr;
}

void StartMark(const char *name)
{
    FILE *file = traceFile();
    if (!file)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    static std::mutex lock; // marks come from the decoding thread too
    const std::lock_guard<std::mutex> guard(lock);
    std::fprintf(file, "%.3f %s\n", double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6, name);
    std::fflush(file);
}
