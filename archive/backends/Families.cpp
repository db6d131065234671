/*
 * Maps each archive family's command lines onto the shared extraction and writing routines, and
 * serves the LZH and ARJ listings. Each run function parses the line with its family's Dialect,
 * checks the command word, builds an ExtractJob or WriteJob, and copies the gathered report into
 * the caller's output buffer through finish. LZH tries libarchive first and falls back to
 * extractLzh. ARJ is listed and extracted entry by entry by spawning the 7-Zip program: its output
 * is collected through a pipe, or written straight into the destination file's descriptor. guarded
 * and guardedOpen keep exceptions inside these calls.
 */
#include "Families.h"

#include <archive.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the child inherits this process's environment, including the PATH that
// findProgram searched.
extern char **environ;

namespace arcbackend {

static void enableLha(struct archive *a) { archive_read_support_format_lha(a); }
static void enableZip(struct archive *a) { archive_read_support_format_zip(a); }
static void enableCab(struct archive *a) { archive_read_support_format_cab(a); }
// The TAR family also reads 7-Zip archives (.7z, and .cb7 comics): libarchive has them, and the
// viewer only lists and extracts.
static void enableTar(struct archive *a)
{
    archive_read_support_format_tar(a);
    archive_read_support_format_7zip(a);
    // All filters, so compressed tarballs are read through this one family.
    archive_read_support_filter_all(a);
}
static void enableRar(struct archive *a)
{
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
}

// LZH names are Shift-JIS as a rule; libarchive stops at the first such name without the hint.
const Family LhaFamily{"LHA", enableLha, "lha:hdrcharset=CP932"};
const Family ZipFamily{"ZIP", enableZip, nullptr};
const Family CabFamily{"CAB", enableCab, nullptr};
const Family TarFamily{"TAR", enableTar, nullptr};
const Family RarFamily{"RAR", enableRar, nullptr};

// A std::bad_alloc becomes a read failure and any other exception becomes unsupported; nothing
// unwinds into the exported C functions.
int32_t guarded(const std::function<int32_t()> &body)
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return ARC_ERROR_CANNOT_READ;
    } catch (...) {
        return ARC_ERROR_NOT_SUPPORT;
    }
}

// Any exception yields nullptr, the same result as an archive that could not be opened.
HARC guardedOpen(const std::function<HARC()> &body)
{
    try {
        return body();
    } catch (...) {
        return nullptr;
    }
}

static std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

static int32_t finish(int32_t result, const std::string &report, char *output, uint32_t size)
{
    writeReport(report, output, size);
    return result;
}

static void wipe(std::string &s)
{
    // explicit_bzero zeroes the bytes before clear, so a passphrase is not left in memory. Unlike
    // a plain memset, the optimizer does not drop it.
    explicit_bzero(s.data(), s.size());
    s.clear();
}

static int32_t extractWith(const Family &family, const Command &cmd, bool flat, char *output, uint32_t size,
                           std::string passphrase = {})
{
    if (cmd.archive.empty())
        return finish(ARC_ERROR_ARC_FILE_OPEN, "no archive named\n", output, size);
    // An empty folder means the current directory, written "./" so it keeps the trailing slash a
    // parsed folder has.
    ExtractJob job{cmd.archive, cmd.folder.empty() ? std::string("./") : cmd.folder, cmd.files, flat,
                   std::move(passphrase)};
    std::string report;
    const int32_t r = extract(family, job, report);
    // The job's copy of the passphrase is erased as soon as extraction returns, whatever the
    // result.
    wipe(job.passphrase);
    return finish(r, report, output, size);
}

static int32_t unsupported(const std::string &word, char *output, uint32_t size)
{
    return finish(ARC_ERROR_NOT_SUPPORT, "command not supported: " + word + "\n", output, size);
}

// An LHA-style command word other than extraction: the writing ones are known but cannot be
// done here, anything else is no command at all.
static int32_t notExtraction(const std::string &word, char *output, uint32_t size)
{
    if (word == "a" || word == "u" || word == "m" || word == "f" || word == "d" || word == "s")
        return unsupported(word, output, size);
    return finish(ARC_ERROR_COMMAND_NAME, "unknown command: " + word + "\n", output, size);
}

static const Dialect &lhaDialect()
{
    // Quoted tokens with these prefixes stay switches: -w"out dir" tokenizes to the quoted -wout
    // dir and is still a switch.
    static const Dialect d{true, {"-w", "-jo", "-job", "-jx", "-jz"}, {}, {}};
    return d;
}

int32_t runLha(const char *line, char *output, uint32_t size)
{
    const Command cmd = parseCommand(line, lhaDialect());
    const std::string word = lower(cmd.word);
    if (word != "x" && word != "e")
        return notExtraction(word, output, size); // nothing here writes LZH
    if (cmd.archive.empty())
        return finish(ARC_ERROR_ARC_FILE_OPEN, "no archive named\n", output, size);
    // Flat when the word is e, or x with -x0; either way stored folders are dropped.
    const ExtractJob job{cmd.archive,
                         cmd.folder.empty() ? std::string("./") : cmd.folder,
                         cmd.files,
                         word == "e" || hasSwitch(cmd, "-x0"),
                         {}};
    // libarchive first: it reads the MS-DOS and Unix archives that most are, checking the CRC
    // once where lhasa's reading costs two passes of it. What it cannot read (the other platforms'
    // headers and methods, names it takes otherwise) goes to lhasa.
    std::string report;
    int32_t r = extract(LhaFamily, job, report);
    // Only these four results send the archive on to lhasa; a password or unsafe-name refusal
    // stands as libarchive gave it.
    if (r == ARC_ERROR_NOT_EXIST || r == ARC_ERROR_NOT_ARC_FILE || r == ARC_ERROR_CANNOT_READ ||
        r == ARC_ERROR_ARC_FILE_OPEN) {
        std::string lhasaReport;
        bool read = false;
        const int32_t byLhasa = extractLzh(job, lhasaReport, read);
        // lhasa's result and report replace libarchive's only when lhasa found an LZH header;
        // otherwise the caller sees libarchive's failure.
        if (read) {
            r = byLhasa;
            report = std::move(lhasaReport);
        }
    }
    return finish(r, report, output, size);
}

HARC openLzh(const char *path)
{
    Listing listing;
    // lhasa's listing is preferred; libarchive lists only what lhasa finds no LZH header in.
    if (listLzh(path, listing))
        return makeHandle(std::move(listing));
    return openArchive(LhaFamily, path);
}

static const Dialect &switchDialect()
{
    static const Dialect d{true, {}, {}, {}};
    return d;
}

// "-P" and the password's bytes in hex: any byte passes, and no quote needs escaping.
static std::string passphraseOf(const Command &cmd)
{
    // -P616263 gives abc. A switch of odd length is skipped, and a non-hex pair stops that switch,
    // keeping the bytes before it. Bytes from several -P switches are joined in order.
    std::string bytes;
    for (const std::string &sw : cmd.switches) {
        if (sw.size() < 2 || sw.compare(0, 2, "-P") != 0 || sw.size() % 2 != 0)
            continue;
        auto nibble = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        for (size_t i = 2; i + 1 < sw.size(); i += 2) {
            const int hi = nibble(sw[i]), lo = nibble(sw[i + 1]);
            if (hi < 0 || lo < 0)
                break;
            bytes.push_back(char(hi * 16 + lo));
        }
    }
    return bytes;
}

int32_t runUnzip(const char *line, char *output, uint32_t size)
{
    Command cmd = parseCommand(line, switchDialect());
    const int32_t r = cmd.word == "-x"
                          ? extractWith(ZipFamily, cmd, hasSwitch(cmd, "-j"), output, size, passphraseOf(cmd))
                          : finish(ARC_ERROR_COMMAND_NAME, "unknown command: " + cmd.word + "\n", output, size);
    // Every switch is wiped afterwards because the -P one holds the password.
    for (std::string &sw : cmd.switches)
        wipe(sw);
    return r;
}

// The number after prefix when a switch starts with it followed by a digit: -#9 gives 9. A bare -z
// gives -1 because the switch must be longer than the prefix.
static int level(const Command &cmd, const std::string &prefix)
{
    for (const std::string &sw : cmd.switches)
        if (sw.size() > prefix.size() && sw.compare(0, prefix.size(), prefix) == 0 &&
            std::isdigit(static_cast<unsigned char>(sw[prefix.size()])))
            return std::atoi(sw.c_str() + prefix.size());
    return -1;
}

static int32_t writeWith(const WriteJob &job, char *output, uint32_t size)
{
    std::string report;
    const int32_t r = writeArchive(job, report);
    return finish(r, report, output, size);
}

int32_t runZip(const char *line, char *output, uint32_t size)
{
    // Creation and deletion: "-d" deletes, anything else adds ("-ru" makes anew).
    static const Dialect d{false, {"-jo", "-job"}, {}, {}};
    const Command cmd = parseCommand(line, d);
    WriteJob job;
    job.format = WriteJob::Zip;
    job.archive = cmd.archive;
    // Set on both paths, so adding merges into the existing archive and deleting rewrites it
    // without the removed entries.
    job.keepOld = true;
    job.level = level(cmd, "-#");
    if (hasSwitch(cmd, "-d")) {
        job.remove = cmd.files;
        // An empty delete list is refused before writeArchive runs.
        if (job.remove.empty())
            return finish(ARC_ERROR_NOT_EXIST, "nothing to delete\n", output, size);
        return writeWith(job, output, size);
    }
    job.base = cmd.folder;
    job.files = cmd.files;
    job.flat = hasSwitch(cmd, "-j");
    return writeWith(job, output, size);
}

int32_t runCab(const char *line, char *output, uint32_t size)
{
    const Command cmd = parseCommand(line, switchDialect());
    if (cmd.word == "-x")
        return extractWith(CabFamily, cmd, hasSwitch(cmd, "-j"), output, size);
    if (cmd.word == "-a" || cmd.word == "-f")
        return unsupported(cmd.word, output, size); // libarchive writes no CAB
    return finish(ARC_ERROR_COMMAND_NAME, "unknown command: " + cmd.word + "\n", output, size);
}

int32_t runTar(const char *line, char *output, uint32_t size)
{
    static const Dialect d{true, {}, "-f", "-o"};
    const Command cmd = parseCommand(line, d);
    const std::string word = lower(cmd.word);
    if (word == "x" || word == "-x")
        return extractWith(TarFamily, cmd, hasSwitch(cmd, "--use-directory=0"), output, size);
    if (word == "c" || word == "-c") {
        WriteJob job;
        // -z6 chooses gzip and level 6; a bare -z chooses gzip with level -1, the default.
        const bool gz = hasSwitch(cmd, "-z") || level(cmd, "-z") >= 0;
        job.format = gz ? WriteJob::TarGz : WriteJob::Tar;
        job.level = level(cmd, "-z");
        job.archive = cmd.archive;
        job.base = cmd.folder;
        job.files = cmd.files;
        job.flat = hasSwitch(cmd, "--use-directory=0");
        return writeWith(job, output, size);
    }
    return finish(ARC_ERROR_COMMAND_NAME, "unknown command: " + word + "\n", output, size);
}

// ---- ARJ through 7-Zip ----------------------------------------------------------------------

std::string findProgram(std::initializer_list<const char *> names)
{
    const char *path = std::getenv("PATH");
    // With no PATH set, the search uses /usr/bin and /bin.
    std::string dirs = path ? path : "/usr/bin:/bin";
    // Each name is tried in every folder before the next name, so 7zz anywhere on PATH wins over
    // 7z.
    for (const char *name : names) {
        size_t start = 0;
        // The <= also searches the piece after the last colon. Empty pieces, as from "::" or a
        // trailing colon, are skipped rather than read as the current folder.
        while (start <= dirs.size()) {
            size_t colon = dirs.find(':', start);
            if (colon == std::string::npos)
                colon = dirs.size();
            const std::string dir = dirs.substr(start, colon - start);
            if (!dir.empty()) {
                std::string full = dir + "/" + name;
                if (access(full.c_str(), X_OK) == 0)
                    return full;
            }
            start = colon + 1;
        }
    }
    return {};
}

static bool run7z(const std::vector<std::string> &args, int outFd, std::string *text)
{
    // Looked up once, on first use, by C++'s thread-safe static initialization. An empty result
    // makes spawnProgram return -1.
    static const std::string program = findProgram({"7zz", "7z"});
    return runProgram(program, args, outFd, text);
}

pid_t spawnProgram(const std::string &program, const std::vector<std::string> &args, int outFd)
{
    if (program.empty())
        return -1;
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads /dev/null and writes its errors there; only its standard output, outFd,
    // carries anything back.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn reports failure by a nonzero return, in which case pid is not used.
    return spawned == 0 ? pid : -1;
}

bool waitProgram(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool makePipe(TFd &readEnd, TFd &writeEnd)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

bool runProgram(const std::string &program, const std::vector<std::string> &args, int outFd, std::string *text)
{
    if (outFd >= 0) {
        const pid_t pid = spawnProgram(program, args, outFd);
        return pid > 0 && waitProgram(pid);
    }
    TFd from, to;
    if (!makePipe(from, to))
        return false;
    const pid_t pid = spawnProgram(program, args, to.get());
    // Closing the parent's copy of the write end lets read return 0 once the child exits. Kept
    // open, the loop below would never end.
    to.reset(); // the child's now: the end of its output is seen
    if (pid > 0) {
        char buf[65536];
        ssize_t n;
        // Reads to end of file, retrying interrupted reads. Output is drained even when text is
        // null, so the child never blocks on a full pipe.
        while ((n = read(from.get(), buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0 && text)
                text->append(buf, static_cast<size_t>(n));
    }
    return pid > 0 && waitProgram(pid);
}

bool parse7zListing(const std::string &text, Listing &listing)
{
    // Entries follow the line of ten dashes; the 12 below skips that line with its two newlines.
    const size_t body = text.find("\n----------\n");
    if (body == std::string::npos)
        return false;
    Entry entry;
    bool folder = false, haveEntry = false;
    // Keeps the collected entry only when it had a Path, is no folder and has a name, then resets
    // for the next one.
    auto flush = [&] {
        if (haveEntry && !folder && !entry.name.empty())
            listing.entries.push_back(entry);
        entry = Entry();
        folder = haveEntry = false;
    };
    size_t pos = body + 12;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos)
            eol = text.size();
        const std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        const size_t eq = line.find(" = ");
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 3);
        // Each Path line starts a new entry, so the one before it is flushed first; the other keys
        // fill the current entry.
        if (key == "Path") {
            flush();
            entry.name = value;
            haveEntry = true;
        } else if (key == "Folder") {
            folder = value == "+";
        } else if (key == "Size") {
            entry.size = std::strtoull(value.c_str(), nullptr, 10);
        } else if (key == "Packed Size") {
            entry.packed = std::strtoull(value.c_str(), nullptr, 10);
        } else if (key == "CRC") {
            // The CRC is read as hexadecimal.
            entry.crc = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 16));
        } else if (key == "Method") {
            entry.method = "arj-m" + value;
        } else if (key == "Modified") {
            struct tm tm {};
            if (strptime(value.c_str(), "%Y-%m-%d %H:%M:%S", &tm)) {
                // tm_isdst -1 lets mktime decide daylight saving; the time is taken as local.
                tm.tm_isdst = -1;
                entry.mtime = mktime(&tm);
            }
        }
    }
    // The last entry has no Path after it, so it is flushed here.
    flush();
    return true;
}

static bool listArj(const std::string &path, Listing &listing)
{
    std::string text;
    // -slt asks for the key = value listing parse7zListing reads, -tarj fixes the type and
    // -sccUTF-8 the names' encoding. The -- keeps a path starting with a dash from being read as a
    // switch.
    return run7z({"l", "-slt", "-tarj", "-sccUTF-8", "--", path}, -1, &text) && parse7zListing(text, listing);
}

HARC openArj(const char *path)
{
    Listing listing;
    if (!path || !listArj(path, listing))
        return nullptr;
    return makeHandle(std::move(listing));
}

int32_t runArj(const char *line, char *output, uint32_t size)
{
    const Command cmd = parseCommand(line, lhaDialect());
    const std::string word = lower(cmd.word);
    if (word != "x" && word != "e")
        return notExtraction(word, output, size);
    const bool flat = word == "e" || hasSwitch(cmd, "-x0");
    const std::string folder = cmd.folder.empty() ? std::string("./") : cmd.folder;
    std::string report;
    Listing listing;
    // An archive 7-Zip cannot list is reported as not opened, before any file is written.
    if (cmd.archive.empty() || !listArj(cmd.archive, listing))
        return finish(ARC_ERROR_ARC_FILE_OPEN, "cannot open " + cmd.archive + "\n", output, size);
    std::vector<bool> used(cmd.files.size(), false);
    int32_t result = ARC_OK;
    for (const Entry &e : listing.entries) {
        if (!requested(cmd.files, e.name, used))
            continue;
        std::string rel;
        // An unsafe name fails the whole call, but the remaining entries are still extracted.
        if (!safeRelativePath(e.name, flat, rel)) {
            report += "refused: " + e.name + "\n";
            result = ARC_ERROR_UNSAFE_NAME;
            continue;
        }
        // The entry's bytes go straight into the file we made; 7-Zip itself writes nothing.
        const int32_t w = writeUnder(folder, rel, int64_t(e.size), [&](int fd) {
            // -so sends the entry to standard output, which is fd; -spd takes the name literally
            // rather than as a wildcard.
            return run7z({"e", "-so", "-tarj", "-spd", "-sccUTF-8", "--", cmd.archive, e.name}, fd, nullptr);
        }, report);
        if (w != ARC_OK)
            result = w == ARC_ERROR_DISK_SPACE ? w : ARC_ERROR_CANNOT_READ;
    }
    // Adds a line for each requested name no entry matched, using the flags requested set above.
    reportMissing(cmd.files, used, report, result);
    return finish(result, report, output, size);
}

} // namespace arcbackend
