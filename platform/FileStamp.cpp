/*
 * Stamps a regular file from one stat call; a failed stat or any other file type gives none.
 */
#include "FileStamp.h"

#include <QFile>

std::optional<TFileStamp> TFileStamp::of(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return TFileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}
