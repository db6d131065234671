/*
 * Finds the files of a folder whose names match wildcard patterns by reading directories through
 * the POSIX calls and matching the raw name bytes. Execute and ExecuteInBackground build the same
 * search parameters and both go through runSearch, which lists one folder at a time with
 * listFolder and, when recursing, queues sub-folders breadth first. A background search keeps its
 * parameters, stop flag and result in a Job that it shares with the worker. The result reaches
 * Files only through land, which drops a job that is no longer m_job or has already landed. begin
 * stops and forgets the previous job before each search.
 */
#include "FindFile.h"

#include "JobDone.h"
#include "ShellItems.h"
#include "Workers.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

inline char foldAscii(char c)
{
    // Folds ASCII letters only; every other byte, UTF-8 included, compares unchanged.
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// The bytes of the UTF-8 character that starts at s, at least 1 and never past the end.
inline size_t charLength(const char *s, size_t left)
{
    const auto lead = static_cast<unsigned char>(*s);
    // Lead bytes 0xC0 to 0xDF start two-byte characters, 0xE0 to 0xEF three, and higher ones four.
    // Any byte below 0xC0, ASCII or a stray continuation byte, counts as one. The clamp keeps a
    // character cut off at the name's end from reading past it.
    const size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return n < left ? n : left;
}

bool globMatch(const char *pat, size_t pl, const char *name, size_t n)
{
    // Iterative match with one backtrack point: starP is the last "*" seen and starS is where that
    // star currently stops in the name. On a mismatch the star takes one more character and
    // matching resumes after it. For "a*c" on "abbc", the star starts empty at s=1 and 'c' fails
    // on 'b' twice. The star grows to "bb", then 'c' matches and pattern and name end together.
    size_t p = 0, s = 0, starP = SIZE_MAX, starS = 0;
    while (s < n) {
        if (p < pl && pat[p] == '*') {
            starP = p++;
            starS = s;
        } else if (p < pl && pat[p] == '?') {
            ++p;
            // A '?' takes one whole UTF-8 character, not one byte.
            s += charLength(name + s, n - s);
        } else if (p < pl && foldAscii(pat[p]) == foldAscii(name[s])) {
            ++p;
            ++s;
        } else if (starP != SIZE_MAX) {
            p = starP + 1;
            starS += charLength(name + starS, n - starS);
            s = starS;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "abc*" takes "abc".
    while (p < pl && pat[p] == '*')
        ++p;
    return p == pl;
}

} // namespace

bool WildcardMatch(const QByteArray &pattern, const char *name, size_t length)
{
    if (pattern.contains('/'))
        return false;
    const char *pat = pattern.constData();
    size_t pl = size_t(pattern.size());
    // Both match every name without reading it, names without a dot included.
    if (pattern == "*" || pattern == "*.*")
        return true;
    // The common "*.jpg": a suffix compare.
    if (pl > 1 && pat[0] == '*' && !std::memchr(pat + 1, '*', pl - 1) && !std::memchr(pat + 1, '?', pl - 1)) {
        const size_t tail = pl - 1;
        if (length < tail)
            return false;
        for (size_t i = 0; i < tail; ++i)
            if (foldAscii(pat[1 + i]) != foldAscii(name[length - tail + i]))
                return false;
        return true;
    }
    // For a name without a dot, a trailing ".*" is cut off, so "photo.*" matches "photo" as the
    // pattern "photo". Names with a dot keep the whole pattern.
    if (pl >= 2 && pat[pl - 2] == '.' && pat[pl - 1] == '*' && !std::memchr(name, '.', length))
        pl -= 2;
    return globMatch(pat, pl, name, length);
}

QList<QByteArray> MaskPatterns(const QString &mask)
{
    QList<QByteArray> out;
    // Runs of ";" and white space separate the patterns and empty pieces are dropped, so "*.jpg;
    // *.png" gives two. encodeName turns each one into bytes that compare with the raw names from
    // readdir.
    for (const QString &part : mask.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts))
        out.append(QFile::encodeName(part));
    return out;
}

bool MaskCanMatch(const QString &mask)
{
    const QList<QByteArray> patterns = MaskPatterns(mask);
    // An empty mask has no patterns, so this gives false.
    return std::any_of(patterns.begin(), patterns.end(), [](const QByteArray &p) { return !p.contains('/'); });
}

namespace {

bool matchesAny(const QList<QByteArray> &patterns, const char *name, size_t length)
{
    for (const QByteArray &p : patterns)
        if (WildcardMatch(p, name, length))
            return true;
    return false;
}

struct SearchParams {
    QString directory; // absolute, ends with "/"
    QList<QByteArray> filter;
    // The bits from AttributeMask; listFolder tests ffHidden and ffDirectory in them.
    int mask = 0;
    bool recurse = false;
};

struct SearchResult {
    QStringList files;
    // Entries whose attribute value is exactly ffDirectory; every other listed entry, each file
    // included, goes to others.
    int folders = 0;
    int others = 0;
};

// Lists one folder: the matching entries go to out, its sub-folders (when asked for) to subs.
void listFolder(const QString &path, const SearchParams &params, SearchResult &out, std::deque<QString> *subs,
                const std::atomic<bool> *stop)
{
    const QByteArray encoded = QFile::encodeName(path);
    // With O_DIRECTORY, a path that is not a folder fails here. A folder that cannot be opened
    // adds nothing and raises no error. The descriptor also anchors the relative fstatat and
    // faccessat lookups below.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR *dir = ::fdopendir(fd);
    // Only when fdopendir fails is the descriptor still ours to close; after it succeeds, closedir
    // closes it.
    if (!dir) {
        ::close(fd);
        return;
    }
    unsigned count = 0;
    while (const dirent *e = ::readdir(dir)) {
        // The stop flag is read once per 4096 entries, so a huge folder can be abandoned part way
        // without an atomic load on every entry.
        if ((++count & 4095) == 0 && stop && stop->load(std::memory_order_relaxed))
            break;
        const char *name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        const size_t length = std::strlen(name);
        unsigned type = e->d_type;
        bool link = false;
        // d_type is taken as it is unless the file system leaves it unknown or the entry is a
        // link. In those cases fstatat without following decides, and a link is looked up a second
        // time through to its target.
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat st;
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            link = S_ISLNK(st.st_mode);
            // A link counts as what it points to; a dangling one is nothing.
            if (link && ::fstatat(fd, name, &st, 0) != 0)
                continue;
            // Anything that is neither a folder nor a regular file becomes DT_UNKNOWN and is
            // dropped below.
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        // Sub-folders are queued before the pattern and hidden tests, so a recursive search enters
        // every real sub-folder, whether it is hidden or matches or not. Links to folders are
        // never queued.
        if (type == DT_DIR && subs && !link)
            subs->push_back(path + QFile::decodeName(QByteArray::fromRawData(name, qsizetype(length))) +
                            QLatin1Char('/'));
        if (type != DT_DIR && type != DT_REG)
            continue; // FIFOs, sockets, devices: never pictures
        if (!matchesAny(params.filter, name, length))
            continue;
        const bool hidden = name[0] == '.';
        if (hidden && !(params.mask & ffHidden))
            continue;
        if (type == DT_DIR) {
            if (!(params.mask & ffDirectory))
                continue;
            int attr = ffDirectory | (hidden ? ffHidden : 0);
            // Write access for the effective user decides ffReadOnly. A hidden or read-only folder
            // gets an attribute value other than 16 and is counted with the others.
            if (::faccessat(fd, name, W_OK, AT_EACCESS) != 0)
                attr |= ffReadOnly;
            if (attr == ffDirectory)
                ++out.folders;
            else
                ++out.others;
        } else {
            ++out.others;
        }
        out.files.append(path + QFile::decodeName(QByteArray::fromRawData(name, qsizetype(length))));
    }
    ::closedir(dir);
}

// The whole search. newPath is asked before each folder is listed; true stops there.
SearchResult runSearch(const SearchParams &params, const std::function<bool(const QString &)> &newPath,
                       const std::atomic<bool> *stop)
{
    SearchResult out;
    // The stop flag is checked before newPath is asked, so a stopped search never raises the
    // handler again.
    const auto stopped = [&](const QString &folder) {
        return (stop && stop->load(std::memory_order_relaxed)) || (newPath && newPath(folder));
    };
    if (!params.recurse) {
        if (!stopped(params.directory))
            listFolder(params.directory, params, out, nullptr, stop);
        return out;
    }
    // The deque is the breadth-first queue: listFolder appends each folder's sub-folders at the
    // back, so every folder of one depth is listed before the next depth.
    std::deque<QString> queue{params.directory};
    while (!queue.empty()) {
        const QString folder = std::move(queue.front());
        queue.pop_front();
        // Stopping before a folder abandons the rest of the queue but keeps what has been found so
        // far.
        if (stopped(folder))
            break;
        listFolder(folder, params, out, &queue, stop);
    }
    return out;
}

} // namespace

void SortFileList(QStringList &files)
{
    // The pane's order, so stepping goes as the list shows: names as file managers order them
    // (case aside, numbers by value, "a.jpg" before "a_b.jpg"), then their bytes. Keys once per
    // entry: a large folder sorts by memcmp.
    std::vector<std::pair<std::string, qsizetype>> keys;
    keys.reserve(size_t(files.size()));
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QStringView name = QStringView(files[i]).mid(files[i].lastIndexOf(QLatin1Char('/')) + 1);
        std::string key;
        shellns::appendNameKey(key, name);
        // The 0 byte ends the name key. Being the smallest byte, it never lets a key that is a
        // prefix of another sort after it, and only equal keys go on to compare the raw UTF-8
        // bytes.
        key.push_back(0);
        const QByteArray bytes = name.toUtf8();
        key.append(bytes.constData(), size_t(bytes.size()));
        keys.emplace_back(std::move(key), i);
    }
    // std::string compares its bytes as unsigned char, as memcmp does, and stable_sort keeps fully
    // equal names in the order they came in.
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList sorted;
    sorted.reserve(files.size());
    for (const auto &k : keys)
        sorted.append(std::move(files[k.second]));
    files = std::move(sorted);
}

struct TFindFile::Job {
    SearchParams params;
    std::function<void(QStringList &)> arrange;
    // Set on the user-interface thread and read by the worker with relaxed loads.
    std::atomic<bool> stop{false};
    // Finished by the worker before it posts the landing, which lets WaitSearched land the result
    // without the event loop.
    TJobDone done;
    // Used only on the user-interface thread; true once the result has been moved into Files.
    bool landed = false;
    SearchResult result;
};

TFindFile::TFindFile(QObject *parent) : QObject(parent) {}

TFindFile::~TFindFile()
{
    // The worker holds its own reference to the Job, so it runs to its end on its own; the stop
    // only cuts it short.
    if (m_job)
        m_job->stop.store(true);
}

int TFindFile::AttributeMask() const
{
    // Keeps the six defined bits; the default 1 + 2 + 4 + 32 gives 39.
    return Attributes & (ffReadOnly | ffHidden | ffSystem | ffVolumeID | ffDirectory | ffArchive);
}

int64_t TFindFile::TotalSize() const
{
    // -1 means the sizes have not been read since the last search. stat follows links, so a link
    // adds its target's size, while folders and entries that have vanished add nothing.
    if (m_totalSize < 0) {
        m_totalSize = 0;
        for (const QString &path : Files) {
            struct stat st;
            if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode))
                m_totalSize += st.st_size;
        }
    }
    return m_totalSize;
}

void TFindFile::begin()
{
    // The dropped job may still be running; with m_job reset, land ignores whatever it posts.
    if (m_job) {
        m_job->stop.store(true);
        m_job.reset();
    }
    Files.clear();
    m_folderCount = m_fileCount = 0;
    m_totalSize = -1;
    if (BeforeExecute)
        BeforeExecute();
}

namespace {

// The folder to search with its "/", or empty for one that is not an absolute path.
QString searchFolder(const QString &directory)
{
    // "/pics" becomes "/pics/". A relative or empty path gives an empty string, which Execute and
    // the worker treat as nothing to search.
    if (!directory.startsWith(QLatin1Char('/')))
        return {};
    return directory.endsWith(QLatin1Char('/')) ? directory : directory + QLatin1Char('/');
}

} // namespace

void TFindFile::Execute()
{
    begin();
    SearchParams params{searchFolder(Directory), MaskPatterns(Filter), AttributeMask(), Recurse};
    if (!params.directory.isEmpty()) {
        // The handler may set abort to end the search before this folder; the folders listed up to
        // then are kept.
        const auto newPath = [this](const QString &folder) {
            bool abort = false;
            if (OnNewPath)
                OnNewPath(folder, abort);
            return abort;
        };
        // There is no stop flag here, so only OnNewPath can end a search on this thread.
        SearchResult result = runSearch(params, newPath, nullptr);
        Files = std::move(result.files);
        m_folderCount = result.folders;
        m_fileCount = result.others;
    }
    if (AfterExecute)
        AfterExecute();
}

void TFindFile::ExecuteInBackground(std::function<void(QStringList &files)> arrange)
{
    begin();
    auto job = std::make_shared<Job>();
    job->params = {searchFolder(Directory), MaskPatterns(Filter), AttributeMask(), Recurse};
    job->arrange = std::move(arrange);
    m_job = job;
    QPointer<TFindFile> self(this);
    // The worker holds the job by shared_ptr but the search object only through a QPointer, so the
    // search object may be destroyed while the worker is running.
    RunOnWorker(*QThreadPool::globalInstance(), [job, self] {
        try {
            if (!job->params.directory.isEmpty())
                job->result = runSearch(job->params, {}, &job->stop);
            // A stopped search skips arrange. Its result is dropped anyway, because stop is set
            // only when m_job is reset or this object is destroyed.
            if (job->arrange && !job->stop.load())
                job->arrange(job->result.files);
        } catch (...) {
            job->result = {}; // lands as a folder that gave nothing
        }
        job->done.finish();
        PostToWindow(self, [self, job] { self->land(job); });
    });
}

bool TFindFile::Searching() const
{
    // False when there is no job, and also after land, even though m_job still holds the landed
    // job.
    return m_job && !m_job->landed;
}

bool TFindFile::WaitSearched(int ms)
{
    const std::shared_ptr<Job> job = m_job;
    if (!job || job->landed)
        return true;
    // A timeout leaves the job pending; its posted landing still comes later.
    if (!job->done.wait(ms))
        return false;
    // After this, the posted landing finds landed set and does nothing.
    land(job);
    return true;
}

void TFindFile::land(const std::shared_ptr<Job> &job)
{
    // Drops a job that begin has replaced, and any second landing of the same job.
    if (job != m_job || job->landed)
        return;
    job->landed = true;
    Files = std::move(job->result.files);
    m_folderCount = job->result.folders;
    m_fileCount = job->result.others;
    m_totalSize = -1;
    if (AfterExecute)
        AfterExecute();
}
