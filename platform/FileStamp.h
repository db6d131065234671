#pragma once
// What tells a file from the one it was a moment ago: device, inode, size and modification time
// to the nanosecond, from one stat (quick enough for every step).

#include <QString>

#include <optional>
#include <sys/stat.h>

struct TFileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};

    // The stamp of a regular file; none for anything else or a file that is not there.
    static std::optional<TFileStamp> of(const QString &path);
    bool operator==(const TFileStamp &o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};
