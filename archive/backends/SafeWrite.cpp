// Writing entries under a destination folder without ever leaving it.
#include "ArcBackend.h"

#include "Handles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace arcbackend {

// Splits the name at both '/' and '\\' and drops empty and "." parts. A leading slash therefore
// vanishes: "/a/./b" gives "a/b". A NUL byte, a ".." part, or no parts at all makes it fail. With
// flat only the last part is kept, so "x/y/z.txt" gives "z.txt". The ".." test runs after that
// trimming.
bool safeRelativePath(const std::string &name, bool flat, std::string &rel)
{
    std::vector<std::string> parts;
    std::string part;
    // The loop runs one step past the end with a pretend '/', which flushes the final part.
    for (size_t i = 0; i <= name.size(); ++i) {
        const char c = i < name.size() ? name[i] : '/';
        if (c == '/' || c == '\\') {
            if (!part.empty() && part != ".")
                parts.push_back(part);
            part.clear();
        } else if (c == '\0') {
            return false;
        } else {
            part += c;
        }
    }
    if (parts.empty())
        return false;
    if (flat)
        parts.erase(parts.begin(), parts.end() - 1);
    rel.clear();
    for (const std::string &p : parts) {
        if (p == "..")
            return false;
        if (!rel.empty())
            rel += '/';
        rel += p;
    }
    return true;
}

// Creates a randomly named temporary file in dir with O_EXCL and O_NOFOLLOW, retrying up to 16
// times while the name exists. It then fills the file, closes it and renames it over leaf. Returns
// 0 on success or an errno value. With exact, fchmod sets mode exactly, past the umask.
int writeInPlace(int dir, const std::string &leaf, mode_t mode, bool exact, const std::function<bool(int fd)> &fill)
{
    static thread_local std::mt19937 rng{std::random_device{}()};
    std::string temp;
    TFd fd;
    for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
        temp = ".arc" + std::to_string(rng()) + ".part";
        fd.reset(openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd && errno != EEXIST)
            break;
    }
    // If all 16 names were taken, errno is EEXIST. Any other open failure left its own errno.
    if (!fd)
        return errno ? errno : EEXIST;
    // Removed on every way out but the rename, also when fill throws.
    struct Temporary {
        int dir;
        const std::string &name;
        bool kept = false;
        ~Temporary()
        {
            if (!kept)
                unlinkat(dir, name.c_str(), 0);
        }
    } temporary{dir, temp};
    if (exact && fchmod(fd.get(), mode) != 0)
        return errno;
    // Cleared first, so a fill that fails without a system error reports EIO.
    errno = 0;
    if (!fill(fd.get()))
        return errno ? errno : EIO;
    // A failed close is returned as an error, because a write can fail only at close.
    if (fd.reset() != 0)
        return errno;
    // The rename replaces any existing leaf in one step, so the final name never shows a
    // half-written file.
    if (renameat(dir, temp.c_str(), dir, leaf.c_str()) != 0)
        return errno;
    temporary.kept = true;
    return 0;
}

int32_t writeUnder(const std::string &folder, const std::string &rel, int64_t expectedSize,
                   const std::function<bool(int fd)> &fill, std::string &report)
{
    TFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        report += "cannot open folder " + folder + "\n";
        return ARC_ERROR_CANNOT_WRITE;
    }
    // Walk the folders one by one, making each and following no link on the way.
    size_t start = 0;
    // For "a/b/c.txt" this makes and enters "a", then "b", and leaves the leaf "c.txt". Each
    // folder is created with mode 0700. It is entered with O_NOFOLLOW, so a symbolic link standing
    // in for a folder fails as an unsafe name.
    for (size_t slash; (slash = rel.find('/', start)) != std::string::npos; start = slash + 1) {
        const std::string part = rel.substr(start, slash - start);
        if (mkdirat(dir.get(), part.c_str(), 0700) != 0 && errno != EEXIST) {
            report += "cannot make folder " + part + "\n";
            return ARC_ERROR_CANNOT_WRITE;
        }
        dir.reset(openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir) {
            report += "cannot enter folder " + part + "\n";
            return ARC_ERROR_UNSAFE_NAME;
        }
    }
    const std::string leaf = rel.substr(start);
    struct statvfs fs {};
    // The free-space check runs only when the size is known (above zero) and fstatvfs succeeds. A
    // size of -1 skips it.
    if (expectedSize > 0 && fstatvfs(dir.get(), &fs) == 0 &&
        uint64_t(expectedSize) > uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize)) {
        report += "no room for " + rel + ": " + std::strerror(ENOSPC) + "\n";
        return ARC_ERROR_DISK_SPACE;
    }
    const int err = writeInPlace(dir.get(), leaf, 0600, false, fill);
    if (err == 0)
        return ARC_OK;
    report += "cannot write " + rel + ": " + std::strerror(err) + "\n";
    // Running out of space, file size limits and quota all map to ARC_ERROR_DISK_SPACE; any other
    // errno to ARC_ERROR_CANNOT_WRITE.
    return err == ENOSPC || err == EFBIG || err == EDQUOT ? ARC_ERROR_DISK_SPACE : ARC_ERROR_CANNOT_WRITE;
}

// Loops over partial writes and retries after EINTR. A write that returns 0 counts as failure, so
// the loop cannot spin.
bool writeAll(int fd, const void *data, size_t n)
{
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        const ssize_t k = write(fd, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

} // namespace arcbackend
