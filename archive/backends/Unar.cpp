// RAR through The Unarchiver's command-line tools: lsar lists (as JSON), unar writes an entry's
// bytes to its standard output. They read what libarchive cannot: solid archives past their first
// entry, RAR 1.5 and 2.0, hard links and RAR5 file copies. A solid archive is taken out in one
// pass on the first request, into a cache beside the destination, and later requests copy from
// there: each page of a solid comic would otherwise decode every page before it again.
#include "Families.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace arcbackend {

namespace {

// ---- the little of JSON that lsar writes ------------------------------------------------------

struct Json {
    // true and false parse as Numbers 1 and 0, so num() can read lsar's flags either way.
    enum Kind { Null, Number, String, Array, Object } kind = Null;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    // An object's members: keys[i] names values[i] (a vector of pairs would need Json complete).
    std::vector<std::string> keys;
    std::vector<Json> values;

    // A linear search where the first of any duplicate keys wins. Non-objects have no keys, so
    // they always give nullptr.
    const Json *get(const char *key) const
    {
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key)
                return &values[i];
        return nullptr;
    }
    // Gives 0 when the key is missing or is not a number; str gives an empty string likewise.
    double num(const char *key) const
    {
        const Json *v = get(key);
        return v && v->kind == Number ? v->number : 0;
    }
    std::string str(const char *key) const
    {
        const Json *v = get(key);
        return v && v->kind == String ? v->text : std::string();
    }
};

// A recursive-descent parser over a string it only references, so the text must outlive it. m_i is
// the read position shared by every step.
class JsonParser {
public:
    explicit JsonParser(const std::string &s) : m_s(s) {}
    // Succeeds as soon as one whole value has been read. Whitespace after it is skipped, and
    // nothing beyond that is examined.
    bool parse(Json &out)
    {
        if (!value(out, 0))
            return false;
        space();
        return true;
    }

private:
    void space()
    {
        while (m_i < m_s.size() && (m_s[m_i] == ' ' || m_s[m_i] == '\n' || m_s[m_i] == '\r' || m_s[m_i] == '\t'))
            ++m_i;
    }
    bool literal(const char *word)
    {
        const size_t n = std::strlen(word);
        if (m_s.compare(m_i, n, word) != 0)
            return false;
        m_i += n;
        return true;
    }
    // Encodes a code point as one to four UTF-8 bytes. For example, 0xE9 becomes C3 A9.
    static void utf8(std::string &out, uint32_t c)
    {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    // Reads exactly four hex digits of either case. It fails when fewer than four remain or on any
    // other character.
    bool hex4(uint32_t &c)
    {
        if (m_i + 4 > m_s.size())
            return false;
        c = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = m_s[m_i++];
            c <<= 4;
            if (h >= '0' && h <= '9')
                c |= uint32_t(h - '0');
            else if (h >= 'a' && h <= 'f')
                c |= uint32_t(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                c |= uint32_t(h - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    // Bytes other than '\\' are copied as they are, so UTF-8 in the text survives. Reaching the
    // end without a closing quote fails.
    bool string(std::string &out)
    {
        if (m_i >= m_s.size() || m_s[m_i] != '"')
            return false;
        ++m_i;
        while (m_i < m_s.size()) {
            const char c = m_s[m_i++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_i >= m_s.size())
                return false;
            const char e = m_s[m_i++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                uint32_t c1 = 0;
                if (!hex4(c1))
                    return false;
                if (c1 >= 0xD800 && c1 < 0xDC00 && m_s.compare(m_i, 2, "\\u") == 0) {
                    m_i += 2;
                    uint32_t c2 = 0;
                    if (!hex4(c2))
                        return false;
                    c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                }
                utf8(out, c1);
                break;
            }
            // Any other escaped character, including '"', '\\' and '/', stands for itself.
            default: out += e; // '"', '\\', '/'
            }
        }
        return false;
    }
    bool value(Json &out, int depth)
    {
        // Nesting is limited to 64 levels, which bounds the recursion on deep input.
        if (depth > 64)
            return false;
        space();
        if (m_i >= m_s.size())
            return false;
        const char c = m_s[m_i];
        if (c == '{') {
            out.kind = Json::Object;
            ++m_i;
            space();
            if (m_i < m_s.size() && m_s[m_i] == '}')
                return ++m_i, true;
            for (;;) {
                std::string key;
                space();
                if (!string(key))
                    return false;
                space();
                if (m_i >= m_s.size() || m_s[m_i++] != ':')
                    return false;
                out.keys.push_back(std::move(key));
                out.values.emplace_back();
                if (!value(out.values.back(), depth + 1))
                    return false;
                space();
                if (m_i < m_s.size() && m_s[m_i] == ',') {
                    ++m_i;
                    continue;
                }
                return m_i < m_s.size() && m_s[m_i++] == '}';
            }
        }
        if (c == '[') {
            out.kind = Json::Array;
            ++m_i;
            space();
            if (m_i < m_s.size() && m_s[m_i] == ']')
                return ++m_i, true;
            for (;;) {
                out.items.emplace_back();
                if (!value(out.items.back(), depth + 1))
                    return false;
                space();
                if (m_i < m_s.size() && m_s[m_i] == ',') {
                    ++m_i;
                    continue;
                }
                return m_i < m_s.size() && m_s[m_i++] == ']';
            }
        }
        if (c == '"') {
            out.kind = Json::String;
            return string(out.text);
        }
        if (literal("true")) {
            out.kind = Json::Number;
            out.number = 1;
            return true;
        }
        if (literal("false") || literal("null")) {
            // false and null share this branch. The first character tells them apart, so false
            // becomes Number 0.
            out.kind = c == 'n' ? Json::Null : Json::Number;
            return true;
        }
        // Anything else must be a number. strtod reads from the current position in the
        // NUL-terminated text, and a failed parse leaves end at the start.
        char *end = nullptr;
        out.kind = Json::Number;
        out.number = std::strtod(m_s.c_str() + m_i, &end);
        if (end == m_s.c_str() + m_i)
            return false;
        m_i = size_t(end - m_s.c_str());
        return true;
    }

    const std::string &m_s;
    size_t m_i = 0;
};

// ---- listing ----------------------------------------------------------------------------------

struct UnarEntry {
    // An entry of the listing plus what extraction needs: lsar's index, the index its bytes come
    // from, and whether it is encrypted or part of a solid block.
    Entry entry;
    int index = -1;
    int source = -1; // the entry whose bytes it has (itself, or a hard link's target)
    bool encrypted = false;
    bool solid = false;
};

const std::string &lsar()
{
    // Looked up once per process. It stays empty when the program is not found, and callers test
    // for that.
    static const std::string p = findProgram({"lsar"});
    return p;
}

const std::string &unar()
{
    static const std::string p = findProgram({"unar"});
    return p;
}

// Reads only the date and the time of day. Anything after them is ignored, and the fields are
// taken as UTC. Text that does not fit the format gives 0.
time_t parseDate(const std::string &s)
{
    struct tm tm {};
    const char *end = strptime(s.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    if (!end)
        return 0;
    return timegm(&tm); // lsar writes the zone; RAR stores local times as +0000 anyway
}

// The files of lsar's JSON listing, each with the entry its bytes come from.
bool parseLsar(const std::string &text, std::vector<UnarEntry> &out)
{
    Json root;
    if (!JsonParser(text).parse(root) || root.kind != Json::Object)
        return false;
    const Json *contents = root.get("lsarContents");
    if (!contents || contents->kind != Json::Array)
        return false;
    std::map<std::string, int> byName;
    std::vector<std::pair<size_t, std::string>> links;
    for (const Json &item : contents->items) {
        if (item.num("XADIsDirectory") != 0 || item.num("XADIsResourceFork") != 0)
            continue;
        const bool hard = item.num("XADIsHardLink") != 0;
        if (item.num("XADIsLink") != 0 && !hard)
            continue; // a symbolic link has no bytes of its own
        UnarEntry e;
        e.index = int(item.num("XADIndex"));
        e.source = e.index;
        e.entry.name = item.str("XADFileName");
        e.entry.size = uint64_t(item.num("XADFileSize"));
        e.entry.packed = uint64_t(item.num("XADCompressedSize"));
        e.entry.crc = uint32_t(item.num("RARCRC32"));
        e.entry.mtime = parseDate(item.str("XADLastModificationDate"));
        e.entry.method = item.str("XADCompressionName");
        e.encrypted = item.num("XADIsEncrypted") != 0;
        // An entry counts as solid when its XADSolidObject array holds more than one item.
        e.solid = item.get("XADSolidObject") && item.get("XADSolidObject")->items.size() > 1;
        if (e.entry.name.empty())
            continue;
        // Records the link's position in out, which is its size before the push, together with the
        // target name.
        if (hard)
            links.emplace_back(out.size(), item.str("XADLinkDestination"));
        byName[e.entry.name] = e.index;
        out.push_back(std::move(e));
    }
    // A hard link (or a RAR5 file copy) has the bytes of the entry it names.
    for (const auto &[at, target] : links) {
        const auto it = byName.find(target);
        if (it == byName.end())
            continue;
        // The link takes its bytes from the target's index and copies the target's size,
        // encryption and solidity. A link whose target is not listed keeps its own index as its
        // source.
        out[at].source = it->second;
        for (const UnarEntry &t : out)
            if (t.index == it->second) {
                out[at].entry.size = t.entry.size;
                out[at].encrypted = t.encrypted;
                out[at].solid = t.solid;
            }
    }
    return true;
}

// What tells the versions of a file apart (device, inode, size, modification time); empty when
// it cannot be read.
std::string versionOf(const std::string &path)
{
    // The nanoseconds of the modification time tell apart two rewrites made within the same
    // second.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return {};
    return std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + "-" + std::to_string(st.st_size) + "-" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// False when lsar cannot list the archive. The last listing is kept for the next command on the
// same version of the same archive: a viewer lists it, then takes its pages out one by one, and
// each would otherwise run lsar again.
bool listUnar(const std::string &path, std::vector<UnarEntry> &out)
{
    // The cache is shared by all threads behind lock. lsar runs outside the lock, so two calls may
    // both run it, and the last one to finish is stored. An unreadable version never matches, so
    // that archive is listed afresh every time.
    static std::mutex lock;
    static std::string lastPath, lastVersion;
    static std::vector<UnarEntry> lastEntries;
    const std::string version = versionOf(path);
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (!version.empty() && path == lastPath && version == lastVersion) {
            out = lastEntries;
            return true;
        }
    }
    std::string text;
    // Fails when lsar is missing, its run fails, or its JSON does not parse. The cached listing is
    // left as it was.
    if (lsar().empty() || !runProgram(lsar(), {"-j", "--", path}, -1, &text) || !parseLsar(text, out))
        return false;
    const std::lock_guard<std::mutex> guard(lock);
    lastPath = path;
    lastVersion = version;
    lastEntries = out;
    return true;
}

// ---- extraction -------------------------------------------------------------------------------

bool sizeIs(int fd, uint64_t size)
{
    // True only when the descriptor's file is exactly size bytes long.
    struct stat st {};
    return fstat(fd, &st) == 0 && uint64_t(st.st_size) == size;
}

// The cache of one solid archive, named by the version it was taken from.
std::string cacheFolder(const std::string &archive)
{
    // A relative name that callers join to the destination folder. Because it carries the version,
    // a rewritten archive gets a fresh folder instead of stale pages. It is empty when the archive
    // cannot be stat'ed, which turns caching off.
    const std::string version = versionOf(archive);
    return version.empty() ? std::string() : ".solid-" + version;
}

// Every readable entry of a solid archive in one run of unar, cut by the listed sizes into the
// cache (one file per entry index). False when unar fails or its output is not what the listing
// says.
bool fillCache(const std::string &archive, const std::vector<UnarEntry> &entries, const std::string &folder,
               const std::string &cache, std::string &report)
{
    // Only entries holding their own bytes (source equals index) and not encrypted are asked for;
    // each index is passed to unar as an argument.
    std::vector<const UnarEntry *> wanted;
    std::vector<std::string> args{"-o", "-", "-q", "-i", "--", archive};
    for (const UnarEntry &e : entries)
        if (e.source == e.index && !e.encrypted) {
            wanted.push_back(&e);
            args.push_back(std::to_string(e.index));
        }
    TFd from, to;
    if (!makePipe(from, to))
        return false;
    // unar writes the entries in index order; this end cuts them apart as they come.
    bool cut = true;
    std::string cutReport;
    const pid_t child = spawnProgram(unar(), args, to.get());
    // The parent's write end is closed once the child has it, so the read end sees end of file
    // when unar exits.
    to.reset();
    if (child < 0)
        return false;
    std::vector<char> buffer(64 * 1024);
    // carried counts bytes already read that belong to the entries after the current one; they
    // stay at the front of the buffer.
    size_t carried = 0;
    for (const UnarEntry *e : wanted) {
        uint64_t left = e->entry.size;
        const int32_t w = writeUnder(folder, cache + "/" + std::to_string(e->index), int64_t(left), [&](int fd) {
            while (left > 0) {
                if (carried == 0) {
                    ssize_t n;
                    do
                        n = read(from.get(), buffer.data(), buffer.size());
                    while (n < 0 && errno == EINTR);
                    // End of output or a read error before the listed size means unar's output is
                    // shorter than the listing says.
                    if (n <= 0)
                        return false;
                    carried = size_t(n);
                }
                const size_t take = size_t(std::min<uint64_t>(left, carried));
                if (!writeAll(fd, buffer.data(), take))
                    return false;
                // Shifts the rest to the front. With 65536 bytes read and an entry of 10000 bytes,
                // 55536 bytes move forward and are carried into the next entry.
                std::memmove(buffer.data(), buffer.data() + take, carried - take);
                carried -= take;
                left -= take;
            }
            return true;
        }, cutReport);
        // A write that fails, or short output, stops the cutting. Files already cut remain in the
        // cache.
        if (w != ARC_OK) {
            cut = false;
            break;
        }
    }
    from.reset(); // unar stops at a closed pipe if it was cut short
    const bool ran = waitProgram(child);
    // Success needs every entry cut in full and unar finishing successfully. Only then is the cut
    // report left out.
    if (!cut || !ran)
        report += cutReport + "unar could not take the solid archive out whole\n";
    return cut && ran;
}

// O_NOFOLLOW refuses a cache file that is itself a symbolic link. The copy runs to end of file and
// stops at the first read or write error.
bool copyFrom(const std::string &path, int fd)
{
    const TFd in(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in)
        return false;
    std::vector<char> buffer(64 * 1024);
    bool ok = true;
    for (;;) {
        ssize_t n;
        do
            n = read(in.get(), buffer.data(), buffer.size());
        while (n < 0 && errno == EINTR);
        if (n == 0)
            break;
        if (n < 0 || !writeAll(fd, buffer.data(), size_t(n))) {
            ok = false;
            break;
        }
    }
    return ok;
}

} // namespace

// Keeps only each entry's Entry part. A hard link's size is already its target's.
bool parseLsarListing(const std::string &text, Listing &listing)
{
    std::vector<UnarEntry> entries;
    if (!parseLsar(text, entries))
        return false;
    for (UnarEntry &e : entries)
        listing.entries.push_back(std::move(e.entry));
    return true;
}

// When the path is null or lsar cannot list the archive, libarchive's RAR family is used instead.
HARC openUnar(const char *path)
{
    std::vector<UnarEntry> entries;
    if (!path || !listUnar(path, entries))
        return openArchive(RarFamily, path);
    Listing listing;
    for (UnarEntry &e : entries)
        listing.entries.push_back(std::move(e.entry));
    return makeHandle(std::move(listing));
}

int32_t runUnar(const char *line, char *output, uint32_t size)
{
    const Command cmd = parseCommand(line, Dialect{true, {}, {}, {}});
    // Only the extract commands -x and -e are accepted; -e differs in the job's flag compared
    // against it.
    if (cmd.word != "-x" && cmd.word != "-e") {
        writeReport("unknown command: " + cmd.word + "\n", output, size);
        return ARC_ERROR_COMMAND_NAME;
    }
    const ExtractJob job{
        cmd.archive, cmd.folder.empty() ? std::string("./") : cmd.folder, cmd.files, cmd.word == "-e", {}};
    std::string report;
    std::vector<UnarEntry> entries;
    // Without an archive name, without unar, or without a listing, extraction goes through
    // libarchive's RAR family instead.
    if (job.archive.empty() || unar().empty() || !listUnar(job.archive, entries)) {
        const int32_t r = extract(RarFamily, job, report);
        writeReport(report, output, size);
        return r;
    }
    std::vector<bool> used(job.files.size(), false);
    int32_t result = ARC_OK;
    const std::string cache = cacheFolder(job.archive);
    bool cacheTried = false;
    for (const UnarEntry &e : entries) {
        const std::string &name = e.entry.name;
        if (!requested(job.files, name, used))
            continue;
        std::string rel;
        if (!safeRelativePath(name, job.flat, rel)) {
            report += "refused: " + name + "\n";
            result = ARC_ERROR_UNSAFE_NAME;
            continue;
        }
        if (e.encrypted) {
            report += "encrypted: " + name + "\n";
            result = ARC_ERROR_PASSWORD;
            continue;
        }
        // The cache file holding this entry's bytes; a hard link reads its target's file.
        const std::string cached = job.folder + cache + "/" + std::to_string(e.source);
        // The cache is filled at most once per call, on the first solid entry whose file is
        // missing. If filling fails, the availability test below is repeated, so the entry falls
        // back to its own run of unar.
        if (e.solid && !cache.empty() && access(cached.c_str(), F_OK) != 0 && !cacheTried) {
            cacheTried = true;
            fillCache(job.archive, entries, job.folder, cache, report);
        }
        const bool fromCache = e.solid && !cache.empty() && access(cached.c_str(), F_OK) == 0;
        // The bytes come from the cache or from unar's standard output for the source index. In
        // both cases the written size must equal the listed one, so a short result counts as
        // damage.
        const int32_t w = writeUnder(job.folder, rel, int64_t(e.entry.size), [&](int fd) {
            if (fromCache)
                return copyFrom(cached, fd) && sizeIs(fd, e.entry.size);
            return runProgram(unar(), {"-o", "-", "-q", "-i", "--", job.archive, std::to_string(e.source)}, fd,
                              nullptr) &&
                   sizeIs(fd, e.entry.size);
        }, report);
        if (w != ARC_OK) {
            report += "damaged: " + name + "\n";
            // Lack of space keeps its own code; every other failure is reported as unreadable.
            result = w == ARC_ERROR_DISK_SPACE ? w : ARC_ERROR_CANNOT_READ;
        }
    }
    // Unmatched requests are added before the whole report is copied into the caller's buffer.
    reportMissing(job.files, used, report, result);
    writeReport(report, output, size);
    return result;
}

} // namespace arcbackend
