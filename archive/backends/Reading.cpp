// Reading the libarchive families: listing and extracting.
#include "ArcBackend.h"

#include "Handles.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace arcbackend {

// The archive file, read in blocks that start small after every jump: a reader that hops from
// header to header (ZIP, CAB, TAR skipping what it does not want) then reads a few kilobytes at
// each, not a 64 KB block, while a long entry is still read in large blocks.
struct FileSource {
    TFd fd;
    size_t next = kSmallest;
    std::vector<char> buffer = std::vector<char>(kLargest);
    static constexpr size_t kSmallest = 4 * 1024, kLargest = 64 * 1024;
};

static la_ssize_t sourceRead(struct archive *, void *data, const void **block)
{
    auto *s = static_cast<FileSource *>(data);
    *block = s->buffer.data();
    ssize_t n;
    do
        n = read(s->fd.get(), s->buffer.data(), s->next);
    while (n < 0 && errno == EINTR);
    s->next = std::min(s->next * 2, FileSource::kLargest);
    return n;
}

// After a long jump the next read starts small; short hops (small entries one after another)
// keep the large blocks, which hold many headers at once.
static void jumped(FileSource *s, off_t from, off_t to)
{
    if ((to > from ? to - from : from - to) >= off_t(FileSource::kLargest))
        s->next = FileSource::kSmallest;
}

static la_int64_t sourceSeek(struct archive *, void *data, la_int64_t offset, int whence)
{
    auto *s = static_cast<FileSource *>(data);
    const off_t from = lseek(s->fd.get(), 0, SEEK_CUR);
    const off_t at = lseek(s->fd.get(), off_t(offset), whence);
    if (at < 0)
        return ARCHIVE_FATAL;
    jumped(s, from, at);
    return la_int64_t(at);
}

static la_int64_t sourceSkip(struct archive *, void *data, la_int64_t request)
{
    auto *s = static_cast<FileSource *>(data);
    const off_t from = lseek(s->fd.get(), 0, SEEK_CUR);
    if (from < 0 || lseek(s->fd.get(), off_t(request), SEEK_CUR) < 0)
        return 0; // not seekable after all: libarchive reads past instead
    jumped(s, from, from + off_t(request));
    return request;
}

static int sourceClose(struct archive *, void *data)
{
    std::unique_ptr<FileSource> owned(static_cast<FileSource *>(data));
    return ARCHIVE_OK;
}

static ArchiveReader openReader(const Family &family, const char *path, const std::string &passphrase = {})
{
    ArchiveReader a(archive_read_new());
    family.enable(a.get());
    if (family.options)
        archive_read_set_options(a.get(), family.options);
    if (!passphrase.empty())
        archive_read_add_passphrase(a.get(), passphrase.c_str());
    auto source = std::make_unique<FileSource>();
    source->fd.reset(open(path, O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!source->fd || fstat(source->fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    // From here libarchive owns the source: its close callback frees it, also when the open
    // fails.
    archive_read_set_callback_data(a.get(), source.release());
    archive_read_set_read_callback(a.get(), sourceRead);
    archive_read_set_seek_callback(a.get(), sourceSeek);
    archive_read_set_skip_callback(a.get(), sourceSkip);
    archive_read_set_close_callback(a.get(), sourceClose);
    if (archive_read_open1(a.get()) != ARCHIVE_OK)
        return nullptr;
    return a;
}

HARC openArchive(const Family &family, const char *path)
{
    if (!path)
        return nullptr;
    const ArchiveReader reader = openReader(family, path);
    if (!reader)
        return nullptr;
    struct archive *a = reader.get();
    Listing listing;
    struct archive_entry *e;
    bool any = false;
    int r;
    while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        any = true;
        if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e))
            continue;
        Entry entry;
        entry.name = entryName(e);
        if (entry.name.empty())
            continue;
        entry.size = archive_entry_size_is_set(e) ? static_cast<uint64_t>(archive_entry_size(e)) : 0;
        entry.mtime = archive_entry_mtime(e);
        if (const char *fmt = archive_format_name(a)) {
            // "lha -lh5-" and the like: the method is the last word.
            const char *sp = std::strrchr(fmt, ' ');
            entry.method = sp ? sp + 1 : fmt;
        }
        listing.entries.push_back(std::move(entry));
    }
    // An archive is what yields at least one header, or ends cleanly (an empty one).
    const bool archive = any || r == ARCHIVE_EOF;
    return archive ? makeHandle(std::move(listing)) : nullptr;
}

int32_t extract(const Family &family, const ExtractJob &job, std::string &report)
{
    const ArchiveReader reader = openReader(family, job.archive.c_str(), job.passphrase);
    struct archive *a = reader.get();
    if (!a) {
        report += "cannot open " + job.archive + "\n";
        return ARC_ERROR_ARC_FILE_OPEN;
    }
    std::vector<bool> used(job.files.size(), false);
    int32_t result = ARC_OK;
    bool any = false;
    struct archive_entry *e;
    int r;
    while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        any = true;
        const std::string name = entryName(e);
        if (!requested(job.files, name, used))
            continue;
        const auto type = archive_entry_filetype(e);
        if (type == AE_IFDIR)
            continue; // folders appear with the files in them
        std::string rel;
        if (type != AE_IFREG || archive_entry_hardlink(e) || !safeRelativePath(name, job.flat, rel)) {
            report += "refused: " + name + "\n";
            result = ARC_ERROR_UNSAFE_NAME;
            continue;
        }
        const bool encrypted = archive_entry_is_encrypted(e);
        if (encrypted && job.passphrase.empty()) {
            report += "encrypted: " + name + "\n";
            result = ARC_ERROR_PASSWORD;
            continue;
        }
        bool readFailed = false;
        const int64_t size = archive_entry_size_is_set(e) ? int64_t(archive_entry_size(e)) : -1;
        const int32_t w = writeUnder(
            job.folder, rel, size,
            [&](int fd) {
                const void *buf;
                size_t size;
                la_int64_t offset;
                la_int64_t written = 0;
                int rr;
                while ((rr = archive_read_data_block(a, &buf, &size, &offset)) == ARCHIVE_OK) {
                    if (offset > written && lseek(fd, offset, SEEK_SET) < 0)
                        return false; // a sparse hole
                    if (!writeAll(fd, buf, size))
                        return false;
                    written = offset + static_cast<la_int64_t>(size);
                }
                if (rr != ARCHIVE_EOF) {
                    readFailed = true;
                    return false;
                }
                return ftruncate(fd, written) == 0 || written == 0;
            },
            report);
        if (w != ARC_OK && readFailed && encrypted) {
            // libarchive checks the passphrase as it reads the first block.
            report += "wrong password: " + name + "\n";
            result = ARC_ERROR_PASSWORD;
        } else if (w != ARC_OK) {
            result = readFailed ? ARC_ERROR_CANNOT_READ : w;
            if (readFailed)
                report += std::string("damaged: ") + name + "\n";
            if (readFailed && r == ARCHIVE_FATAL)
                break;
        }
    }
    if (r == ARCHIVE_FATAL) {
        const char *why = archive_error_string(a);
        report += std::string("stopped: ") + (why ? why : "damaged archive") + "\n";
        if (result == ARC_OK)
            result = any ? ARC_ERROR_CANNOT_READ : ARC_ERROR_NOT_ARC_FILE;
    }
    reportMissing(job.files, used, report, result);
    return result;
}

} // namespace arcbackend
