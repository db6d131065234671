// Writing TAR and ZIP archives anew, beside the old one.
#include "ArcBackend.h"

#include "Handles.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace arcbackend {

// Copies the current entry's data blocks in the order the reader gives them; true only when the
// reader stops at the entry's end, so a read error, a warning or a failed write all give false.
static bool copyData(struct archive *from, struct archive *to)
{
    const void *buf;
    size_t size;
    la_int64_t offset;
    int r;
    while ((r = archive_read_data_block(from, &buf, &size, &offset)) == ARCHIVE_OK)
        if (archive_write_data(to, buf, size) < 0)
            return false;
    return r == ARCHIVE_EOF;
}

// Adds one file, or a folder with everything below it, under the entry name given.
static bool addPath(struct archive *out, const std::string &path, const std::string &name, bool flat,
                    std::vector<std::string> &added, std::string &report, int depth = 0)
{
    struct stat st;
    // lstat does not follow a symbolic link, so a link falls to the non-regular branch below and
    // is skipped.
    if (lstat(path.c_str(), &st) != 0) {
        report += "not found: " + path + "\n";
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        // Stops deep or looping folder trees: past 64 levels the folder is left out and false is
        // returned with no report line.
        if (depth > 64)
            return false;
        std::vector<std::string> children;
        struct Close {
            void operator()(DIR *d) const { closedir(d); }
        };
        // A folder that cannot be opened yields no children and counts as success with nothing
        // added.
        if (const std::unique_ptr<DIR, Close> d{opendir(path.c_str())})
            while (struct dirent *de = readdir(d.get()))
                if (std::strcmp(de->d_name, ".") != 0 && std::strcmp(de->d_name, "..") != 0)
                    children.push_back(de->d_name);
        // readdir gives no fixed order; sorting makes the entry order the same on every run.
        std::sort(children.begin(), children.end());
        bool ok = true;
        for (const std::string &c : children)
            ok = addPath(out, path + '/' + c, flat ? c : name + '/' + c, flat, added, report, depth + 1) && ok;
        return ok;
    }
    if (!S_ISREG(st.st_mode))
        return true; // links and devices are not archived
    const TFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        report += "cannot read: " + path + "\n";
        return false;
    }
    const ArchiveEntry entry(archive_entry_new());
    struct archive_entry *e = entry.get();
    archive_entry_set_pathname_utf8(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, st.st_mode & 0777);
    archive_entry_set_size(e, st.st_size);
    archive_entry_set_mtime(e, st.st_mtime, 0);
    bool ok = archive_write_header(out, e) == ARCHIVE_OK;
    char buf[65536];
    ssize_t n;
    // Reads until read returns 0, retrying on EINTR; any other read error or a short write ends
    // the loop with ok false.
    while (ok && (n = read(fd.get(), buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0 && archive_write_data(out, buf, size_t(n)) == n;
    }
    if (!ok)
        report += "cannot add: " + path + "\n";
    // The name is recorded even when its data failed to go in.
    added.push_back(name);
    return ok;
}

// Writes the whole archive the job describes into fd; ARC_OK when all went in.
static int32_t writeEntries(const WriteJob &job, int fd, std::string &report)
{
    const ArchiveWriter writer(archive_write_new());
    struct archive *out = writer.get();
    if (job.format == WriteJob::Zip) {
        archive_write_set_format_zip(out);
        // A negative level leaves the zip default; for gzip, levels below 1 leave its default.
        if (job.level >= 0)
            archive_write_set_options(out, ("zip:compression-level=" + std::to_string(job.level)).c_str());
    } else {
        archive_write_set_format_pax_restricted(out);
        if (job.format == WriteJob::TarGz) {
            archive_write_add_filter_gzip(out);
            if (job.level >= 1)
                archive_write_set_options(out, ("gzip:compression-level=" + std::to_string(job.level)).c_str());
        }
    }
    // If the descriptor cannot be opened, every later step is skipped and the job fails.
    bool ok = archive_write_open_fd(out, fd) == ARCHIVE_OK;

    // The new files first in mind: an old entry of the same name gives way to them.
    std::vector<std::string> names;
    // Only names that pass safeRelativePath are gathered here; unsafe ones are refused in the add
    // loop below.
    for (const std::string &f : job.files) {
        std::string rel;
        if (safeRelativePath(f, job.flat, rel))
            names.push_back(rel);
    }
    size_t removed = 0;
    // Old entries are carried over only when keepOld is set and the archive exists; otherwise the
    // new archive holds only the new files.
    if (ok && job.keepOld && access(job.archive.c_str(), F_OK) == 0) {
        const ArchiveReader reader(archive_read_new());
        struct archive *in = reader.get();
        archive_read_support_format_all(in);
        archive_read_support_filter_all(in);
        if (archive_read_open_filename(in, job.archive.c_str(), 64 * 1024) != ARCHIVE_OK) {
            report += "cannot read " + job.archive + "\n";
            ok = false;
        }
        struct archive_entry *e;
        int r = ARCHIVE_EOF;
        while (ok && ((r = archive_read_next_header(in, &e)) == ARCHIVE_OK || r == ARCHIVE_WARN)) {
            const std::string name = entryName(e);
            std::vector<bool> used(job.remove.size());
            // Entries matching a removal request are dropped and counted, so a request that
            // matched nothing can be told apart below.
            if (!job.remove.empty() && requested(job.remove, name, used)) {
                ++removed;
                continue;
            }
            // An old entry named like a new file is skipped, so the new file takes its place.
            if (std::find(names.begin(), names.end(), name) != names.end())
                continue;
            ok = archive_write_header(out, e) == ARCHIVE_OK && copyData(in, out);
        }
        // The loop ending on anything but ARCHIVE_EOF means a fatal read error partway through.
        if (ok && r != ARCHIVE_EOF) {
            report += "damaged: " + job.archive + "\n";
            ok = false;
        }
    }
    int32_t result = ok ? ARC_OK : ARC_ERROR_CANNOT_READ;
    std::vector<std::string> added;
    for (const std::string &f : job.files) {
        if (!ok)
            break;
        std::string rel;
        if (!safeRelativePath(f, job.flat, rel)) {
            report += "refused: " + f + "\n";
            result = ARC_ERROR_UNSAFE_NAME;
            ok = false;
            break;
        }
        // Relative paths are joined to base by plain concatenation, so base must end in "/": base
        // "/home/a/" and "x.txt" give "/home/a/x.txt".
        const std::string path = (!f.empty() && f[0] == '/') ? f : job.base + f;
        // A failed file sets ok to false, so the next pass of the loop breaks.
        if (!addPath(out, path, rel, job.flat, added, report)) {
            result = ARC_ERROR_CANNOT_WRITE;
            ok = false;
        }
    }
    // A delete request that matched no entry fails the whole job.
    if (ok && !job.remove.empty() && removed == 0) {
        report += "nothing to delete\n";
        result = ARC_ERROR_NOT_EXIST;
        ok = false;
    }
    // Close is always called, so the writer finishes even after a failure, and its own failure is
    // folded in.
    ok = archive_write_close(out) == ARCHIVE_OK && ok;
    if (!ok)
        return result == ARC_OK ? ARC_ERROR_CANNOT_WRITE : result;
    return ARC_OK;
}

int32_t writeArchive(const WriteJob &job, std::string &report)
{
    if (job.archive.empty())
        return ARC_ERROR_ARC_FILE_OPEN;
    // "dir/a.zip" gives folder "dir/" and leaf "a.zip"; "a.zip" gives "." and "a.zip"; "dir/"
    // leaves the leaf empty and is refused.
    const size_t slash = job.archive.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : job.archive.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? job.archive : job.archive.substr(slash + 1);
    const TFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir || leaf.empty()) {
        report += "cannot write beside " + job.archive + "\n";
        return ARC_ERROR_CANNOT_WRITE;
    }
    // The new archive takes the old one's permissions, or the usual ones for a new file (the
    // umask applied as the file is made).
    struct stat old;
    const bool replacing = stat(job.archive.c_str(), &old) == 0;
    int32_t result = ARC_OK;
    // The callback succeeds only when every entry went in and the data reached the disk through
    // fsync.
    const int err = writeInPlace(dir.get(), leaf, replacing ? old.st_mode & 07777 : 0666, replacing, [&](int fd) {
        result = writeEntries(job, fd, report);
        return result == ARC_OK && fsync(fd) == 0;
    });
    if (err == 0)
        return ARC_OK;
    // A nonzero err with result still ARC_OK means fsync or the replacement failed, so that
    // failure is reported here.
    if (result == ARC_OK)
        report += "cannot replace " + job.archive + ": " + std::strerror(err) + "\n";
    return result == ARC_OK ? ARC_ERROR_CANNOT_WRITE : result;
}

} // namespace arcbackend
