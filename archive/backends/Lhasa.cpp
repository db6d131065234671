// LZH through lhasa, the library made for it: it reads the headers and methods of every LHA of
// note (Amiga, X68000, OS/2, OS-9, Atari -lz5-, MorphOS, UNLHA32's -lhx-), where libarchive reads
// the MS-DOS and Unix ones only.
#include "Families.h"

#include "Handles.h"

#include <lhasa.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace arcbackend {

namespace {

// The archive file for lhasa's stream: read and skip on a descriptor of our own.
int streamRead(void *handle, void *buf, size_t len)
{
    const int fd = static_cast<TFd *>(handle)->get();
    ssize_t n;
    do
        n = read(fd, buf, len);
    while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : int(n);
}

int streamSkip(void *handle, size_t bytes)
{
    const int fd = static_cast<TFd *>(handle)->get();
    return lseek(fd, off_t(bytes), SEEK_CUR) >= 0 ? 1 : 0;
}

void streamClose(void *handle)
{
    static_cast<TFd *>(handle)->reset();
}

const LHAInputStreamType kStreamType{streamRead, streamSkip, streamClose};

struct FreeReader {
    void operator()(LHAReader *r) const { lha_reader_free(r); }
};
struct FreeStream {
    void operator()(LHAInputStream *s) const { lha_input_stream_free(s); }
};

// A reader over a regular file; the stream it reads outlives it (freed after it), and the
// descriptor both (the stream closes it).
struct Open {
    TFd fd;
    std::unique_ptr<LHAInputStream, FreeStream> stream;
    std::unique_ptr<LHAReader, FreeReader> reader;
};

bool openReader(const char *path, Open &out)
{
    struct stat st {};
    out.fd.reset(open(path, O_RDONLY | O_CLOEXEC));
    if (!out.fd || fstat(out.fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    out.stream.reset(lha_input_stream_new(&kStreamType, &out.fd));
    if (!out.stream)
        return false;
    // Directories come once, where they stand: they are passed over anyway.
    out.reader.reset(lha_reader_new(out.stream.get()));
    if (out.reader)
        lha_reader_set_dir_policy(out.reader.get(), LHA_READER_DIR_PLAIN);
    return bool(out.reader);
}

bool validUtf8(const std::string &s, bool &wide)
{
    wide = false;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        wide = wide || n > 1;
        i += n;
    }
    return true;
}

// The extended headers from at, the first next bytes long (each: its type, its data, the size of
// the one after it): the file's name (type 1) and its folders (type 2, 0xFF between them), as
// stored. A size that does not fit ends the walk.
void readExtended(const LHAFileHeader *h, size_t at, size_t next, std::string &file, std::string &folder)
{
    while (next >= 3 && at + next <= h->raw_data_len) {
        const unsigned char *ext = h->raw_data + at;
        const char *data = reinterpret_cast<const char *>(ext + 1);
        if (ext[0] == 0x01) {
            file.assign(data, next - 3);
        } else if (ext[0] == 0x02) {
            folder.assign(data, next - 3);
            for (char &c : folder)
                if (static_cast<unsigned char>(c) == 0xFF)
                    c = '/';
            if (!folder.empty() && folder.back() != '/')
                folder += '/';
        }
        const size_t following = size_t(ext[next - 2]) | size_t(ext[next - 1]) << 8;
        at += next;
        next = following;
    }
}

// The name a header stores, as stored, its folders separated by '/'. The library splits the
// names of levels 0 and 1 at every byte 0x5C and lower-cases MS-DOS names of every level; but
// 0x5C is also the second byte of Shift-JIS characters (表, ソ, 十, 能), and the archivers of the
// platform show names as they were made. Empty where the header gives none or is short.
std::string storedName(const LHAFileHeader *h)
{
    if (!h->raw_data)
        return {};
    std::string name, folder;
    if (h->header_level == 2) {
        if (h->raw_data_len < 26)
            return {};
        readExtended(h, 26, size_t(h->raw_data[24]) | size_t(h->raw_data[25]) << 8, name, folder);
        return name.empty() ? std::string() : folder + name;
    }
    if ((h->header_level != 0 && h->header_level != 1) || h->raw_data_len < 22)
        return {};
    const size_t length = h->raw_data[21];
    if (22 + length > h->raw_data_len)
        return {};
    const auto *bytes = reinterpret_cast<const unsigned char *>(h->raw_data) + 22;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = bytes[i];
        const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        if (lead && i + 1 < length) {
            name += char(c);
            name += char(bytes[++i]); // the trail byte, whatever it is
        } else {
            name += c == '\\' || c == 0xFF ? '/' : char(c);
        }
    }
    if (h->header_level == 1) {
        // Its folder is in an extended header after the base one.
        const size_t base = size_t(h->raw_data[0]) + 2;
        if (base <= h->raw_data_len) {
            std::string ignored;
            readExtended(h, base, size_t(h->raw_data[base - 2]) | size_t(h->raw_data[base - 1]) << 8, ignored,
                         folder);
        }
    }
    return folder + name;
}

// The entry's name in UTF-8: Shift-JIS as LZH names are as a rule; a Unix archiver's name that
// is UTF-8 already stays as it is.
std::string nameOf(const LHAFileHeader *h)
{
    std::string raw = h->path ? h->path : "";
    if (const std::string stored = storedName(h); !stored.empty() && h->filename) {
        raw = stored;
    } else if (h->filename) {
        if (!raw.empty() && raw.back() != '/')
            raw += '/';
        raw += h->filename;
    }
    bool wide = false;
    if (h->os_type == LHA_OS_TYPE_UNIX && validUtf8(raw, wide) && wide)
        return raw;
    return cp932ToUtf8(raw);
}

// A file with contents: no folder, no link.
bool isFile(const LHAFileHeader *h)
{
    return std::strcmp(h->compress_method, LHA_COMPRESS_TYPE_DIR) != 0 && !h->symlink_target && h->filename;
}

// LZH's CRC-16 (polynomial 0x8005, reflected, no inversion).
uint16_t crc16(uint16_t crc, const uint8_t *p, size_t n)
{
    static const auto table = [] {
        std::array<uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
            t[i] = uint16_t(c);
        }
        return t;
    }();
    for (size_t i = 0; i < n; ++i)
        crc = uint16_t((crc >> 8) ^ table[(crc ^ p[i]) & 0xFF]);
    return crc;
}

} // namespace

bool listLzh(const char *path, Listing &listing)
{
    Open lzh;
    if (!path || !openReader(path, lzh))
        return false;
    bool any = false;
    while (const LHAFileHeader *h = lha_reader_next_file(lzh.reader.get())) {
        any = true;
        if (!isFile(h))
            continue;
        Entry e;
        e.name = nameOf(h);
        e.size = h->length;
        e.packed = h->compressed_length;
        e.crc = h->crc;
        e.mtime = time_t(h->timestamp);
        e.method = h->compress_method;
        listing.entries.push_back(std::move(e));
    }
    return any;
}

int32_t extractLzh(const ExtractJob &job, std::string &report, bool &read)
{
    Open lzh;
    read = false;
    if (!openReader(job.archive.c_str(), lzh))
        return ARC_ERROR_ARC_FILE_OPEN;
    std::vector<bool> used(job.files.size(), false);
    int32_t result = ARC_OK;
    std::vector<uint8_t> buffer(64 * 1024);
    while (const LHAFileHeader *h = lha_reader_next_file(lzh.reader.get())) {
        read = true;
        const std::string name = nameOf(h);
        if (std::strcmp(h->compress_method, LHA_COMPRESS_TYPE_DIR) == 0 && !h->symlink_target)
            continue; // folders appear with the files in them
        if (!requested(job.files, name, used))
            continue;
        std::string rel;
        if (!isFile(h) || !safeRelativePath(name, job.flat, rel)) {
            report += "refused: " + name + "\n";
            result = ARC_ERROR_UNSAFE_NAME;
            continue;
        }
        bool damaged = false;
        const int32_t w = writeUnder(job.folder, rel, int64_t(h->length), [&](int fd) {
            uint16_t crc = 0;
            size_t total = 0;
            for (size_t n; (n = lha_reader_read(lzh.reader.get(), buffer.data(), buffer.size())) > 0;) {
                crc = crc16(crc, buffer.data(), n);
                total += n;
                if (!writeAll(fd, buffer.data(), n))
                    return false;
            }
            // lhasa stops early on damage without saying so: the length and the CRC tell.
            damaged = total != h->length || crc != h->crc;
            return !damaged;
        }, report);
        if (w != ARC_OK) {
            result = damaged ? ARC_ERROR_CANNOT_READ : w;
            if (damaged)
                report += "damaged: " + name + "\n";
        }
    }
    reportMissing(job.files, used, report, result);
    return result;
}

} // namespace arcbackend
