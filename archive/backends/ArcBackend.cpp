/*
 * Offers the archiver-library style calls on top of libarchive. It parses a command line into
 * archive, folder, switches and names, and serves listings through opaque handles with wildcard
 * search. It also extracts entries into a folder and writes ZIP or TAR archives. A handle holds a
 * Listing read in full when opened; findFirst resets its cursor and findNext continues from it.
 * Extraction and writing both go through temporary files renamed into place, and both turn each
 * problem into a line in a report string plus an ARC_ error code.
 */
#include "ArcBackend.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <random>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace arcbackend {

// ---- command lines --------------------------------------------------------------------------

std::vector<Token> tokenize(const char *line)
{
    // Splits on spaces and tabs; a double quote toggles quoting, is dropped, and marks the token
    // as quoted. So -o"a b" c gives "-oa b" (quoted) and "c"; an unclosed quote runs to the end of
    // the line.
    std::vector<Token> tokens;
    if (!line)
        return tokens;
    const char *p = line;
    while (*p) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        Token t;
        bool inQuote = false;
        while (*p && (inQuote || (*p != ' ' && *p != '\t'))) {
            if (*p == '"') {
                inQuote = !inQuote;
                t.quoted = true;
            } else {
                t.text += *p;
            }
            ++p;
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

static bool startsWith(const std::string &s, const std::string &prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

Command parseCommand(const char *line, const Dialect &dialect)
{
    // Dash tokens count as switches only until the archive is known, and a quoted one only when it
    // begins with a quotedSwitches prefix. With an archiveSwitch (TAR style) the archive is the
    // token after it; otherwise the first plain token is the archive, a second one ending in '/'
    // or '\' is the folder, and the rest are files. With a command word, "x arc.lzh out/ a.txt"
    // gives word x, archive arc.lzh, folder out/, files a.txt.
    Command cmd;
    std::vector<Token> tokens = tokenize(line);
    size_t i = 0;
    if (dialect.hasCommandWord && i < tokens.size())
        cmd.word = tokens[i++].text;
    bool haveArchive = false;
    std::vector<std::string> positional;
    for (; i < tokens.size(); ++i) {
        const Token &t = tokens[i];
        if (!haveArchive && !t.text.empty() && t.text[0] == '-') {
            bool isSwitch = !t.quoted;
            for (const std::string &q : dialect.quotedSwitches)
                isSwitch = isSwitch || startsWith(t.text, q);
            if (isSwitch) {
                // The switch consumes the next token as its value; at the end of the line the
                // switch is dropped.
                if (!dialect.archiveSwitch.empty() && t.text == dialect.archiveSwitch) {
                    if (i + 1 < tokens.size()) {
                        cmd.archive = tokens[++i].text;
                        haveArchive = true;
                    }
                } else if (!dialect.folderSwitch.empty() && t.text == dialect.folderSwitch) {
                    if (i + 1 < tokens.size())
                        cmd.folder = tokens[++i].text;
                } else {
                    cmd.switches.push_back(t.text);
                }
                continue;
            }
        }
        if (t.text.empty())
            continue; // what an empty user option or file list leaves
        if (!dialect.archiveSwitch.empty()) {
            // TAR style: the archive and folder come with their switches; the rest are names.
            if (t.text == dialect.folderSwitch && i + 1 < tokens.size()) {
                cmd.folder = tokens[++i].text;
                continue;
            }
            cmd.files.push_back(t.text);
            continue;
        }
        positional.push_back(t.text);
        // From here on dash tokens are names, not switches.
        haveArchive = true;
    }
    if (dialect.archiveSwitch.empty() && !positional.empty()) {
        cmd.archive = positional[0];
        size_t first = 1;
        // back() always has a character, since empty tokens never reach positional.
        if (positional.size() > 1 && (positional[1].back() == '/' || positional[1].back() == '\\')) {
            cmd.folder = positional[1];
            first = 2;
        }
        cmd.files.assign(positional.begin() + first, positional.end());
    }
    return cmd;
}

bool hasSwitch(const Command &cmd, const std::string &sw)
{
    return std::find(cmd.switches.begin(), cmd.switches.end(), sw) != cmd.switches.end();
}

void writeReport(const std::string &text, char *output, uint32_t size)
{
    if (!output || size == 0)
        return;
    // Keeps room for the terminator: with size 8 at most 7 bytes are copied, and longer text is
    // cut silently.
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(output, text.data(), n);
    output[n] = '\0';
}

// ---- listing --------------------------------------------------------------------------------

} // namespace arcbackend

// What a HARC points to: the whole listing, which also holds the search cursor and pattern.
struct ArcHandleRec {
    arcbackend::Listing listing;
};

namespace arcbackend {

HARC makeHandle(Listing listing)
{
    // Lives until closeHandle deletes it.
    auto *h = new ::ArcHandleRec;
    h->listing = std::move(listing);
    return h;
}

static int caseFold(unsigned char c)
{
    // ASCII-only folding: bytes of multibyte names compare exactly.
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

static bool wildMatchAt(const char *p, const char *s)
{
    // Iterative with one backtrack point: linear enough for hostile names.
    const char *starP = nullptr, *starS = nullptr;
    // A '*' first takes nothing; on each later mismatch it takes one more character and matching
    // resumes after it. For "*.txt" against "a.txt", '.' fails on 'a', so '*' takes "a" and ".txt"
    // matches the rest.
    while (*s) {
        if (*p == '*') {
            starP = p++;
            starS = s;
        } else if (*p == '?' || (*p && caseFold(*p) == caseFold(*s))) {
            ++p;
            ++s;
        } else if (starP) {
            p = starP + 1;
            s = ++starS;
        } else {
            return false;
        }
    }
    // Stars left at the pattern's end match an empty remainder.
    while (*p == '*')
        ++p;
    return !*p;
}

bool wildMatch(const std::string &pattern, const std::string &name)
{
    // An empty pattern, "*" and "*.*" match every name, also one without a dot.
    if (pattern.empty() || pattern == "*.*" || pattern == "*")
        return true;
    return wildMatchAt(pattern.c_str(), name.c_str());
}

bool requested(const std::vector<std::string> &files, const std::string &name, std::vector<bool> &used)
{
    // An empty list asks for everything and marks nothing. A name is checked against every entry,
    // so one name can mark several, and used needs at least files.size() slots. An entry is a
    // wildcard only when it holds '*' or '?'; otherwise the comparison is exact and
    // case-sensitive.
    if (files.empty())
        return true;
    bool hit = false;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string &f = files[i];
        const bool wild = f.find_first_of("*?") != std::string::npos;
        if (f == name || (wild && wildMatch(f, name))) {
            used[i] = true;
            hit = true;
        }
    }
    return hit;
}

static void fillInfo(const Entry &e, ArcIndividualInfo *info)
{
    // Zeroing first terminates szMode and szAttribute, whose copies stop one byte short, and
    // leaves date, time and ratio at zero when they are not set below.
    std::memset(info, 0, sizeof *info);
    // Sizes above UINT32_MAX are clamped to it.
    info->dwOriginalSize = static_cast<uint32_t>(std::min<uint64_t>(e.size, UINT32_MAX));
    info->dwCompressedSize = static_cast<uint32_t>(std::min<uint64_t>(e.packed, UINT32_MAX));
    info->dwCRC = e.crc;
    if (e.size > 0 && e.packed > 0)
        info->wRatio = static_cast<uint16_t>(std::min<uint64_t>(e.packed * 1000 / e.size, 65535));
    struct tm tm {};
    if (e.mtime > 0 && localtime_r(&e.mtime, &tm) && tm.tm_year >= 80) {
        // DOS format: years since 1980 from bit 9, month from bit 5, day in the low bits; seconds
        // are halved into five bits, so 13:45:31 gives (13<<11)|(45<<5)|15. Times before 1980 stay
        // zero.
        info->wDate = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
        info->wTime = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    }
    // Cut an over-long name at a character boundary.
    size_t n = std::min<size_t>(e.name.size(), ARC_FNAME_MAX);
    // Steps back while the byte at the cut is a UTF-8 continuation byte (10xxxxxx); a name that
    // fits whole is never cut.
    while (n > 0 && n < e.name.size() && (static_cast<unsigned char>(e.name[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(info->szFileName, e.name.data(), n);
    std::strncpy(info->szMode, e.method.c_str(), sizeof info->szMode - 1);
    std::strncpy(info->szAttribute, "-a--", sizeof info->szAttribute - 1);
}

static int32_t findFrom(HARC arc, ArcIndividualInfo *info)
{
    if (!arc || !info)
        return -1;
    Listing &l = arc->listing;
    // Entries that miss the pattern are passed over; the cursor ends past the entry returned, so
    // findNext continues after it.
    while (l.next < l.entries.size()) {
        const Entry &e = l.entries[l.next++];
        if (wildMatch(l.wild, e.name)) {
            fillInfo(e, info);
            return 0;
        }
    }
    return -1;
}

int32_t findFirst(HARC arc, const char *wild, ArcIndividualInfo *info)
{
    if (!arc)
        return -1;
    arc->listing.next = 0;
    // A null pattern becomes empty, which matches everything.
    arc->listing.wild = wild ? wild : "";
    return findFrom(arc, info);
}

int32_t findNext(HARC arc, ArcIndividualInfo *info)
{
    return findFrom(arc, info);
}

int32_t closeHandle(HARC arc)
{
    delete arc;
    return 0;
}

// ---- names ----------------------------------------------------------------------------------

std::string cp932ToUtf8(const std::string &raw)
{
    // Without a CP932 converter the bytes come back unchanged.
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return raw;
    // Each CP932 character, one or two bytes, yields at most three UTF-8 bytes, so three per input
    // byte plus slack suffices.
    std::string out(raw.size() * 3 + 4, '\0');
    char *src = const_cast<char *>(raw.data());
    size_t inLeft = raw.size();
    char *dst = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        // A return other than -1 means all input converted. A bad or cut-off sequence costs one
        // input byte and adds one '?', then conversion resumes; any other error stops with what is
        // converted so far.
        if (iconv(cd, &src, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // Keep going past a byte that is no Shift-JIS.
        *dst++ = '?';
        --outLeft;
        ++src;
        --inLeft;
    }
    iconv_close(cd);
    // Drops the unused tail of the buffer.
    out.resize(out.size() - outLeft);
    return out;
}

static std::string entryName(struct archive_entry *e)
{
    // The UTF-8 name when libarchive has one; otherwise the raw bytes are taken as CP932.
    if (const char *u8 = archive_entry_pathname_utf8(e))
        return u8;
    if (const char *raw = archive_entry_pathname(e))
        return cp932ToUtf8(raw);
    return {};
}

bool safeRelativePath(const std::string &name, bool flat, std::string &rel)
{
    std::vector<std::string> parts;
    std::string part;
    // Splits on both '/' and '\', drops empty and "." parts, and refuses embedded NULs and names
    // with no part left. A leading slash thus vanishes: "/a/./b\c" gives "a/b/c", or "c" when
    // flat.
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
    // Flat keeps only the last part, so ".." is checked only on what survives: "a/../b" is
    // refused, but flat gives "b".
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

int32_t writeUnder(const std::string &folder, const std::string &rel, int64_t expectedSize,
                   const std::function<bool(int fd)> &fill, std::string &report)
{
    // Creates the file through a temporary name in its final directory. fill writes it, and it is
    // renamed over the leaf only when filling and closing succeed, so a failed write never leaves
    // a partial file under the real name.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        report += "cannot open folder " + folder + "\n";
        return ARC_ERROR_CANNOT_WRITE;
    }
    // Walk the folders one by one, making each and following no link on the way.
    size_t start = 0;
    for (size_t slash; (slash = rel.find('/', start)) != std::string::npos; start = slash + 1) {
        const std::string part = rel.substr(start, slash - start);
        // EEXIST is accepted, so folders already present are reused; new ones get mode 0700.
        if (mkdirat(dir, part.c_str(), 0700) != 0 && errno != EEXIST) {
            close(dir);
            report += "cannot make folder " + part + "\n";
            return ARC_ERROR_CANNOT_WRITE;
        }
        // A part that is a symbolic link fails to open here and is reported as an unsafe name.
        const int sub = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dir);
        if (sub < 0) {
            report += "cannot enter folder " + part + "\n";
            return ARC_ERROR_UNSAFE_NAME;
        }
        dir = sub;
    }
    const std::string leaf = rel.substr(start);
    struct statvfs fs {};
    // The check runs only for a known positive size and when fstatvfs works; free space is
    // f_bavail blocks of f_frsize bytes.
    if (expectedSize > 0 && fstatvfs(dir, &fs) == 0 &&
        uint64_t(expectedSize) > uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize)) {
        close(dir);
        report += "no room for " + rel + ": " + std::strerror(ENOSPC) + "\n";
        return ARC_ERROR_DISK_SPACE;
    }
    static thread_local std::mt19937 rng{std::random_device{}()};
    std::string temp;
    int fd = -1;
    // A new random name is tried only after a name clash; any other error ends the loop at once,
    // and 16 clashes give up.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = ".arc" + std::to_string(rng()) + ".part";
        fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        close(dir);
        report += "cannot create " + rel + "\n";
        return ARC_ERROR_CANNOT_WRITE;
    }
    // Cleared so an error left by earlier calls is not blamed on fill; zero afterwards means no
    // system reason is printed.
    errno = 0;
    bool ok = fill(fd);
    int err = errno;
    // A failing close also fails the write, with its own errno.
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // The rename replaces a link of the same name itself, never what it points at.
    if (ok && renameat(dir, temp.c_str(), dir, leaf.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlinkat(dir, temp.c_str(), 0);
        close(dir);
        report += "cannot write " + rel + (err ? std::string(": ") + std::strerror(err) : std::string()) + "\n";
        // Out of space, file too large and over quota all map to the disk-space code.
        return err == ENOSPC || err == EFBIG || err == EDQUOT ? ARC_ERROR_DISK_SPACE : ARC_ERROR_CANNOT_WRITE;
    }
    close(dir);
    return ARC_OK;
}

// ---- libarchive families ----------------------------------------------------------------------

// The archive file, read in blocks that start small after every jump: a reader that hops from
// header to header (ZIP, CAB, TAR skipping what it does not want) then reads a few kilobytes at
// each, not a 64 KB block, while a long entry is still read in large blocks.
struct FileSource {
    int fd = -1;
    // Size of the next read; doubles up to kLargest and falls back to kSmallest after a long jump.
    size_t next = kSmallest;
    // Sized for the largest read, so next never exceeds it.
    std::vector<char> buffer = std::vector<char>(kLargest);
    static constexpr size_t kSmallest = 4 * 1024, kLargest = 64 * 1024;
};

static la_ssize_t sourceRead(struct archive *, void *data, const void **block)
{
    auto *s = static_cast<FileSource *>(data);
    *block = s->buffer.data();
    ssize_t n;
    // Retries interrupted reads; -1 from another error goes back to libarchive as is, and 0 marks
    // the end of the file.
    do
        n = read(s->fd, s->buffer.data(), s->next);
    while (n < 0 && errno == EINTR);
    // Grows 4, 8, 16, 32, then stays at 64 KB.
    s->next = std::min(s->next * 2, FileSource::kLargest);
    return n;
}

// After a long jump the next read starts small; short hops (small entries one after another)
// keep the large blocks, which hold many headers at once.
static void jumped(FileSource *s, off_t from, off_t to)
{
    // Distance in either direction; 64 KB or more counts as long.
    if ((to > from ? to - from : from - to) >= off_t(FileSource::kLargest))
        s->next = FileSource::kSmallest;
}

static la_int64_t sourceSeek(struct archive *, void *data, la_int64_t offset, int whence)
{
    auto *s = static_cast<FileSource *>(data);
    // Position before the seek, needed to measure the jump.
    const off_t from = lseek(s->fd, 0, SEEK_CUR);
    const off_t at = lseek(s->fd, off_t(offset), whence);
    if (at < 0)
        return ARCHIVE_FATAL;
    jumped(s, from, at);
    return la_int64_t(at);
}

static la_int64_t sourceSkip(struct archive *, void *data, la_int64_t request)
{
    auto *s = static_cast<FileSource *>(data);
    const off_t from = lseek(s->fd, 0, SEEK_CUR);
    if (from < 0 || lseek(s->fd, off_t(request), SEEK_CUR) < 0)
        return 0; // not seekable after all: libarchive reads past instead
    jumped(s, from, from + off_t(request));
    return request;
}

static int sourceClose(struct archive *, void *data)
{
    auto *s = static_cast<FileSource *>(data);
    // Releases both the descriptor and the FileSource that openReader allocated.
    close(s->fd);
    delete s;
    return ARCHIVE_OK;
}

static struct archive *openReader(const Family &family, const char *path, const std::string &passphrase = {})
{
    struct archive *a = archive_read_new();
    // The family's enable hook and options are applied before any data is read; a passphrase is
    // added only when one is given.
    family.enable(a);
    if (family.options)
        archive_read_set_options(a, family.options);
    if (!passphrase.empty())
        archive_read_add_passphrase(a, passphrase.c_str());
    struct stat st {};
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    // Only a regular file is accepted; a folder, pipe or device returns null before libarchive
    // sees it.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        archive_read_free(a);
        return nullptr;
    }
    auto *source = new FileSource;
    source->fd = fd;
    archive_read_set_callback_data(a, source);
    archive_read_set_read_callback(a, sourceRead);
    archive_read_set_seek_callback(a, sourceSeek);
    archive_read_set_skip_callback(a, sourceSkip);
    archive_read_set_close_callback(a, sourceClose);
    // The close callback frees the source, also when the open fails.
    if (archive_read_open1(a) != ARCHIVE_OK) {
        archive_read_free(a);
        return nullptr;
    }
    return a;
}

HARC openArchive(const Family &family, const char *path)
{
    if (!path)
        return nullptr;
    struct archive *a = openReader(family, path);
    if (!a)
        return nullptr;
    Listing listing;
    struct archive_entry *e;
    bool any = false;
    int r;
    // WARN headers still count, and any header sets any even when its entry is then skipped.
    while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        any = true;
        // Only regular files without a hard-link target are listed; folders, links and nameless
        // entries are left out.
        if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e))
            continue;
        Entry entry;
        entry.name = entryName(e);
        if (entry.name.empty())
            continue;
        // An unknown size is listed as 0.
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
    archive_read_free(a);
    return archive ? makeHandle(std::move(listing)) : nullptr;
}

int32_t extract(const Family &family, const ExtractJob &job, std::string &report)
{
    // Entries are handled one by one; a refused or failed entry sets result and the loop goes on,
    // so a later failure replaces an earlier code.
    struct archive *a = openReader(family, job.archive.c_str(), job.passphrase);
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
        // Links, devices, hard links and names with ".." or no parts are refused rather than
        // written.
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
        // -1 when unknown, which skips the free-space check in writeUnder.
        const int64_t size = archive_entry_size_is_set(e) ? int64_t(archive_entry_size(e)) : -1;
        const int32_t w = writeUnder(job.folder, rel, size, [&](int fd) {
            const void *buf;
            size_t size;
            la_int64_t offset;
            la_int64_t written = 0;
            int rr;
            while ((rr = archive_read_data_block(a, &buf, &size, &offset)) == ARCHIVE_OK) {
                // A jump ahead in offsets is made by seeking instead of writing zeros.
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
            // Setting the length to the end of the last block keeps a hole at the end in the file
            // size; an empty entry succeeds either way.
            return ftruncate(fd, written) == 0 || written == 0;
        }, report);
        if (w != ARC_OK && readFailed && encrypted) {
            // libarchive checks the passphrase as it reads the first block.
            report += "wrong password: " + name + "\n";
            result = ARC_ERROR_PASSWORD;
        } else if (w != ARC_OK) {
            // A data read error wins over writeUnder's own code, since the lambda flagged it.
            result = readFailed ? ARC_ERROR_CANNOT_READ : w;
            if (readFailed)
                report += std::string("damaged: ") + name + "\n";
            if (readFailed && r == ARCHIVE_FATAL)
                break;
        }
    }
    // If no entry failed, a fatal stop means a damaged archive, or no archive at all when not one
    // header was read.
    if (r == ARCHIVE_FATAL) {
        const char *why = archive_error_string(a);
        report += std::string("stopped: ") + (why ? why : "damaged archive") + "\n";
        if (result == ARC_OK)
            result = any ? ARC_ERROR_CANNOT_READ : ARC_ERROR_NOT_ARC_FILE;
    }
    archive_read_free(a);
    // Names in files that matched nothing are reported after the walk.
    reportMissing(job.files, used, report, result);
    return result;
}

bool writeAll(int fd, const void *data, size_t n)
{
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        // Partial writes continue from where they stopped; EINTR is retried, and a zero or failed
        // write gives false.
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

void reportMissing(const std::vector<std::string> &files, const std::vector<bool> &used, std::string &report,
                   int32_t &result)
{
    // Every unmatched name gets a line; NOT_EXIST is set only if nothing else failed.
    for (size_t i = 0; i < used.size(); ++i)
        if (!used[i]) {
            report += "not found: " + files[i] + "\n";
            if (result == ARC_OK)
                result = ARC_ERROR_NOT_EXIST;
        }
}

} // namespace arcbackend

// ---- writing archives -----------------------------------------------------------------------

namespace arcbackend {

static bool copyData(struct archive *from, struct archive *to)
{
    const void *buf;
    size_t size;
    la_int64_t offset;
    int r;
    // Streams blocks from reader to writer; true only on a clean end of data.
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
    // lstat keeps a link from being followed; a link is then skipped below as not regular.
    if (lstat(path.c_str(), &st) != 0) {
        report += "not found: " + path + "\n";
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        // Past 64 levels the folder fails without a report line.
        if (depth > 64)
            return false;
        std::vector<std::string> children;
        // A folder that cannot be opened counts as empty.
        if (DIR *d = opendir(path.c_str())) {
            while (struct dirent *de = readdir(d))
                if (std::strcmp(de->d_name, ".") != 0 && std::strcmp(de->d_name, "..") != 0)
                    children.push_back(de->d_name);
            closedir(d);
        }
        // Sorted so the archive order does not depend on readdir order.
        std::sort(children.begin(), children.end());
        bool ok = true;
        for (const std::string &c : children)
            ok = addPath(out, path + "/" + c, flat ? c : name + "/" + c, flat, added, report, depth + 1) && ok;
        return ok;
    }
    if (!S_ISREG(st.st_mode))
        return true; // links and devices are not archived
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        report += "cannot read: " + path + "\n";
        return false;
    }
    struct archive_entry *e = archive_entry_new();
    archive_entry_set_pathname_utf8(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, st.st_mode & 0777);
    archive_entry_set_size(e, st.st_size);
    archive_entry_set_mtime(e, st.st_mtime, 0);
    bool ok = archive_write_header(out, e) == ARCHIVE_OK;
    char buf[65536];
    ssize_t n;
    while (ok && (n = read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        // Every chunk must be taken whole by the writer.
        ok = n > 0 && archive_write_data(out, buf, size_t(n)) == n;
    }
    close(fd);
    archive_entry_free(e);
    if (!ok)
        report += "cannot add: " + path + "\n";
    added.push_back(name);
    return ok;
}

int32_t writeArchive(const WriteJob &job, std::string &report)
{
    if (job.archive.empty())
        return ARC_ERROR_ARC_FILE_OPEN;
    const size_t slash = job.archive.rfind('/');
    // The temporary file lies in the archive's own folder (the current one for a bare name), so
    // the final rename stays on one file system.
    std::string temp = (slash == std::string::npos ? std::string() : job.archive.substr(0, slash + 1)) + ".arcXXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        report += "cannot write beside " + job.archive + "\n";
        return ARC_ERROR_CANNOT_WRITE;
    }
    // The new archive takes the old one's permissions, or the usual ones for a new file.
    struct stat old;
    if (stat(job.archive.c_str(), &old) == 0) {
        fchmod(fd, old.st_mode & 07777);
    } else {
        // umask can only be read by setting it, so it is set and restored at once.
        const mode_t mask = umask(022);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    struct archive *out = archive_write_new();
    if (job.format == WriteJob::Zip) {
        archive_write_set_format_zip(out);
        // A negative level keeps the writer's default; for gzip only levels from 1 are passed.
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
    bool ok = archive_write_open_fd(out, fd) == ARCHIVE_OK;

    // The new files first in mind: an old entry of the same name gives way to them.
    std::vector<std::string> names;
    // Relative names of the new files, compared exactly with old entry names as stored.
    for (const std::string &f : job.files) {
        std::string rel;
        if (safeRelativePath(f, job.flat, rel))
            names.push_back(rel);
    }
    size_t removed = 0;
    // Old entries are copied only with keepOld and an existing archive; otherwise the archive is
    // made from the new files alone.
    if (ok && job.keepOld && access(job.archive.c_str(), F_OK) == 0) {
        struct archive *in = archive_read_new();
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
            // A scratch vector: requested needs one, but which name matched is not kept across
            // entries.
            std::vector<bool> used(job.remove.size());
            if (!job.remove.empty() && requested(job.remove, name, used)) {
                ++removed;
                continue;
            }
            if (std::find(names.begin(), names.end(), name) != names.end())
                continue;
            ok = archive_write_header(out, e) == ARCHIVE_OK && copyData(in, out);
        }
        // Stopping on anything but a clean end means the old archive could not be fully copied.
        if (ok && r != ARCHIVE_EOF) {
            report += "damaged: " + job.archive + "\n";
            ok = false;
        }
        archive_read_free(in);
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
        // Absolute names are read as given; others are appended to job.base as a plain string.
        const std::string path = (!f.empty() && f[0] == '/') ? f : job.base + f;
        if (!addPath(out, path, rel, job.flat, added, report)) {
            result = ARC_ERROR_CANNOT_WRITE;
            ok = false;
        }
    }
    // A delete that matched no old entry fails, and the old archive stays as it was.
    if (ok && !job.remove.empty() && removed == 0) {
        report += "nothing to delete\n";
        result = ARC_ERROR_NOT_EXIST;
        ok = false;
    }
    // Close, sync and close run whatever happened before, and each can only turn ok false.
    ok = archive_write_close(out) == ARCHIVE_OK && ok;
    archive_write_free(out);
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    // The old archive is replaced only after everything succeeded; on failure the temporary file
    // is removed and the old one is untouched.
    if (ok && rename(temp.c_str(), job.archive.c_str()) != 0) {
        report += "cannot replace " + job.archive + "\n";
        ok = false;
    }
    if (!ok) {
        unlink(temp.c_str());
        // A failure that left no specific code becomes CANNOT_WRITE.
        return result == ARC_OK ? ARC_ERROR_CANNOT_WRITE : result;
    }
    return ARC_OK;
}

} // namespace arcbackend
