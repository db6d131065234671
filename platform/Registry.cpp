/*
 * Keeps a registry-like tree of keys holding named string values in one UTF-8 text file per hive
 * under the user's configuration folder, with key paths and value names compared
 * case-insensitively. TRegistry reads the hive lazily on first use. Each edit is applied to the
 * in-memory keys and appended to a journal. UpdateFile, also run by CloseKey and the destructor,
 * takes an exclusive lock, re-reads the file, replays the journal onto what is there and replaces
 * the file, so edits by other programs between our read and write survive. TRegIniFile maps a
 * section and an ident onto the key "<m_key>\<section>" and a value in it.
 */
#include "Registry.h"

#include "SafeFile.h"

#include "Exceptions.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Written as the first line of every saved hive. parse skips it like any line starting with ";".
const char kHeader[] = "; Korvane registry, version 1. Edit only while no program of ours runs.\n";

// Keeps the name as first written, while the map key holding it is lower-cased for lookups.
struct Value {
    QString name;
    QString data;
};
// A later spelling in another case finds this same entry and does not change the stored spelling.
struct Key {
    QString path;                    // as created
    std::map<QString, Value> values; // by lower-case name
};
using Keys = std::map<QString, Key>; // by lower-case path

// One edit, kept in the journal and replayed onto the file's current contents when the hive is
// saved; key is a normalised absolute path.
struct Change {
    enum Kind { CreateKey, SetValue, DeleteValue, DeleteKey } kind;
    QString key;
    QString name;
    QString data;
};

// Every map key goes through this, which makes paths and value names case-insensitive.
QString lower(const QString &s)
{
    return s.toLower();
}

// "A\\B\\" and "\\A\\B" mean "A\\B".
QString normalise(const QString &path)
{
    // "\A\\B\" splits into "A" and "B" once empty parts are dropped, and joins back as "A\B".
    QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return parts.join(QLatin1Char('\\'));
}

QString parentOf(const QString &path)
{
    // "A\B\C" gives "A\B"; a top-level "A" gives an empty string, which ends the recursion in
    // createKey.
    const qsizetype at = path.lastIndexOf(QLatin1Char('\\'));
    return at < 0 ? QString() : path.left(at);
}

// Creates path and every key above it; returns the key.
Key &createKey(Keys &keys, const QString &path)
{
    // Parents are created first, so every key's ancestors exist as keys. GetKeyNames relies on
    // this to list "B" under "A" when only "A\B\C" was set.
    const QString parent = parentOf(path);
    if (!parent.isEmpty())
        createKey(keys, parent);
    // An existing entry keeps its path and values; only a new one takes this spelling.
    auto [it, added] = keys.try_emplace(lower(path));
    if (added)
        it->second.path = path;
    return it->second;
}

void apply(Keys &keys, const Change &c)
{
    switch (c.kind) {
    case Change::CreateKey:
        createKey(keys, c.key);
        break;
    case Change::SetValue:
        // Creating the key here lets a replayed SetValue bring back a key that another program
        // deleted meanwhile.
        createKey(keys, c.key).values[lower(c.name)] = {c.name, c.data};
        break;
    case Change::DeleteValue: {
        // Deleting a value under a key that no longer exists does nothing.
        auto it = keys.find(lower(c.key));
        if (it != keys.end())
            it->second.values.erase(lower(c.name));
        break;
    }
    case Change::DeleteKey: {
        const QString k = lower(c.key);
        // The trailing backslash keeps "a\bc" when "a\b" is deleted, while "a\b\c" goes with it.
        const QString below = k + QLatin1Char('\\');
        for (auto it = keys.begin(); it != keys.end();)
            it = (it->first == k || it->first.startsWith(below)) ? keys.erase(it) : std::next(it);
        break;
    }
    }
}

// name selects the extra rules for value names. "x=y" becomes "x\ey", and a leading "@", "[" or
// ";" is prefixed with a backslash so that parse cannot read the line as the default value, a
// header or a comment.
QString escape(const QString &s, bool name)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (name && c == QLatin1Char('='))
            out += QLatin1String("\\e");
        else if (name && i == 0 && (c == QLatin1Char('@') || c == QLatin1Char('[') || c == QLatin1Char(';'))) {
            out += QLatin1Char('\\');
            out += c;
        } else
            out += c;
    }
    return out;
}

// Returns false on a lone backslash at the end. An unknown escape yields the character itself, so
// "\@" gives "@" and "\\" gives "\".
bool unescape(const QString &s, QString &out)
{
    out.clear();
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != QLatin1Char('\\')) {
            out += s[i];
            continue;
        }
        if (++i >= s.size())
            return false;
        const QChar c = s[i];
        if (c == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (c == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (c == QLatin1Char('e'))
            out += QLatin1Char('=');
        else
            out += c;
    }
    return true;
}

// Index of the first "=" that is not escaped, or -1.
qsizetype separator(const QString &line)
{
    // The character after a backslash is skipped, so in "a\\=b" the backslash at 1 skips 2 and the
    // separator is found at 3.
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == QLatin1Char('\\'))
            ++i;
        else if (line[i] == QLatin1Char('='))
            return i;
    }
    return -1;
}

// Parses the text of a hive. Returns false when a line had to be skipped.
bool parse(const QByteArray &bytes, Keys &keys)
{
    bool clean = true;
    Key *current = nullptr;
    // The state is reset before each line, so one line with invalid UTF-8 is skipped without
    // marking the lines after it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    for (const QByteArray &raw : bytes.split('\n')) {
        utf8.resetState();
        QString line = utf8(raw);
        if (utf8.hasError()) {
            clean = false;
            continue;
        }
        // Files edited on systems with CRLF line ends still parse.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString path = normalise(line.mid(1, line.size() - 2));
            // "[]" or "[\]" names no key. current is cleared so that the values under it are also
            // skipped instead of landing in the previous key.
            if (path.isEmpty()) {
                clean = false;
                current = nullptr;
                continue;
            }
            current = &createKey(keys, path);
            continue;
        }
        const qsizetype eq = separator(line);
        QString name, data;
        // A value line with no key above it, no separator or a broken escape is skipped, and the
        // hive is reported as unclean.
        if (!current || eq < 0 || !unescape(line.left(eq), name) || !unescape(line.mid(eq + 1), data)) {
            clean = false;
            continue;
        }
        // Only an unescaped "@" alone before the separator means the default value; "\@=x" names a
        // value called "@".
        if (line.startsWith(QLatin1Char('@')) && eq == 1)
            name.clear(); // the key's default value
        // When a name appears twice in a key, the later line wins.
        current->values[lower(name)] = {name, data};
    }
    return clean;
}

// Keys come out in order of their lower-cased paths and values in order of lower-cased names, so
// the same contents always give the same bytes.
QByteArray format(const Keys &keys)
{
    QString out = QString::fromLatin1(kHeader);
    for (const auto &[k, key] : keys) {
        // A blank line goes before each key header.
        out += QLatin1String("\n[") + key.path + QLatin1String("]\n");
        for (const auto &[n, v] : key.values)
            out += (v.name.isEmpty() ? QStringLiteral("@") : escape(v.name, true)) + QLatin1Char('=') +
                   escape(v.data, false) + QLatin1Char('\n');
    }
    return out.toUtf8();
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Every save failure becomes an EInOutError with the same action text and the file's name.
[[noreturn]] void fail(const QString &file, const QString &why)
{
    throw EInOutError(ioErrorMessage(QStringLiteral("設定を保存"), file, why));
}

// Writes data to file by way of a private temporary file beside it and a rename.
void replaceFile(const QString &file, const QByteArray &data)
{
    TSafeFile out(file, TSafeFile::Access::Private, QStringLiteral("設定を保存"), QStringLiteral("設定を保存"));
    out.writeAll(data);
    out.commit();
}

class FileLock {
public:
    explicit FileLock(const QString &file)
        : m_fd(::open(QFile::encodeName(file + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                      0600))
    {
        if (!m_fd)
            fail(file, errnoText());
        // Blocks until other holders release the lock; EINTR from a signal is retried, and any
        // other error throws.
        while (::flock(m_fd.get(), LOCK_EX) != 0)
            if (errno != EINTR)
                fail(file, errnoText());
    }

private:
    TFd m_fd; // closing releases the lock
};

} // namespace

// keys is the view this object reads; journal holds the changes made since the last save, in
// order.
struct TRegistry::Hive {
    QString file;
    Keys keys;
    std::vector<Change> journal;
};

// Nothing is read from disk until the first call that needs the hive.
TRegistry::TRegistry(THive root) : m_root(root) {}

TRegistry::~TRegistry()
{
    // A destructor is noexcept by default, and an escaping exception would end the program, so a
    // failure to save is swallowed here.
    try {
        CloseKey();
    } catch (const std::exception &) {
        // Documented: call CloseKey() to see a failure.
    }
}

// CurrentUser uses user.reg and any other root uses classes.reg, both in one folder of the
// configuration location.
QString TRegistry::hiveFile(THive root)
{
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Korvane");
    return dir + (root == THive::CurrentUser ? QStringLiteral("/user.reg") : QStringLiteral("/classes.reg"));
}

void TRegistry::load()
{
    // The hive is read at most once per object; later changes by others are picked up only when
    // UpdateFile merges.
    if (m_hive)
        return;
    m_hive = std::make_unique<Hive>();
    m_hive->file = hiveFile(m_root);
    QFile f(m_hive->file);
    // A missing or unreadable file gives an empty hive. Skipped lines are dropped from the view
    // here, and UpdateFile keeps a copy of them.
    if (f.open(QIODevice::ReadOnly))
        parse(f.readAll(), m_hive->keys);
}

QString TRegistry::absolute(const QString &key) const
{
    // With current key "A", "B" gives "A\B"; "\B" gives "B" whatever key is open.
    if (key.startsWith(QLatin1Char('\\')) || m_current.isEmpty())
        return normalise(key);
    return normalise(m_current + QLatin1Char('\\') + key);
}

bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    load();
    const QString path = absolute(key);
    auto it = m_hive->keys.find(lower(path));
    if (it == m_hive->keys.end()) {
        // The root, an empty path, is never created or opened.
        if (!canCreate || path.isEmpty())
            return false;
        // Journalled so that an empty new key reaches the file even if no value is ever set in it.
        const Change c{Change::CreateKey, path, {}, {}};
        apply(m_hive->keys, c);
        m_hive->journal.push_back(c);
        it = m_hive->keys.find(lower(path));
    }
    // The stored spelling becomes current, so later relative paths and prefixes use it.
    m_current = it->second.path;
    m_open = true;
    return true;
}

void TRegistry::CloseKey()
{
    // Saves first; if saving throws, the key stays open and the journal is kept for another try.
    UpdateFile();
    m_current.clear();
    m_open = false;
}

void TRegistry::UpdateFile()
{
    // With no changes since the last save, neither the lock nor the file is touched.
    if (!m_hive || m_hive->journal.empty())
        return;
    const QString &file = m_hive->file;
    const QString dir = QFileInfo(file).absolutePath();
    // The folder is created with its parents and then narrowed to the owner; a failed chmod is
    // ignored.
    if (!QDir().mkpath(dir))
        fail(file, QStringLiteral("ﾌｫﾙﾀﾞを作成できません"));
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    // The lock is held until the function returns, across the read, the merge and the write.
    FileLock lock(file);
    // Merge into what is on disk now: another program may have written since we read.
    Keys onDisk;
    bool clean = true;
    QFile f(file);
    const bool existed = f.open(QIODevice::ReadOnly);
    QByteArray old;
    if (existed) {
        old = f.readAll();
        // clean turns false when any line of the file had to be skipped.
        clean = parse(old, onDisk);
        f.close();
    }
    // Replaying our changes in order onto the file keeps others' edits to different values; for
    // the same value, the last writer wins.
    for (const Change &c : m_hive->journal)
        apply(onDisk, c);
    if (existed && !clean) {
        // Keep what we could not read, in case a person wants it back.
        const QString bad = file + QStringLiteral(".bad");
        // The earlier copy is removed first so that the new one stands alone.
        QFile::remove(bad);
        replaceFile(bad, old);
    }
    replaceFile(file, format(onDisk));
    // The view becomes the merged result, which includes other programs' edits.
    m_hive->keys = std::move(onDisk);
    m_hive->journal.clear();
}

bool TRegistry::KeyExists(const QString &key) const
{
    // load changes only the cached hive, which lets a const query read the file on first use.
    const_cast<TRegistry *>(this)->load();
    return m_hive->keys.count(lower(absolute(key))) > 0;
}

bool TRegistry::ValueExists(const QString &name) const
{
    // Without an open key this is false and no file is read.
    if (!m_open || !m_hive)
        return false;
    auto it = m_hive->keys.find(lower(m_current));
    return it != m_hive->keys.end() && it->second.values.count(lower(name)) > 0;
}

QString TRegistry::ReadString(const QString &name) const
{
    if (!m_open || !m_hive)
        return QString();
    auto it = m_hive->keys.find(lower(m_current));
    if (it == m_hive->keys.end())
        return QString();
    auto v = it->second.values.find(lower(name));
    return v == it->second.values.end() ? QString() : v->second.data;
}

void TRegistry::WriteString(const QString &name, const QString &value)
{
    // Asserts in debug builds; in release builds a write with no open key is dropped.
    Q_ASSERT(m_open);
    if (!m_open)
        return;
    // Writing what is there already changes nothing, and the file is left alone.
    if (ValueExists(name) && ReadString(name) == value)
        return;
    // Applied to the view and journalled; it reaches the file only at UpdateFile, CloseKey or
    // destruction.
    const Change c{Change::SetValue, m_current, name, value};
    apply(m_hive->keys, c);
    m_hive->journal.push_back(c);
}

bool TRegistry::DeleteValue(const QString &name)
{
    // Also false when no key is open, since ValueExists checks that.
    if (!ValueExists(name))
        return false;
    const Change c{Change::DeleteValue, m_current, name, {}};
    apply(m_hive->keys, c);
    m_hive->journal.push_back(c);
    return true;
}

bool TRegistry::DeleteKey(const QString &key)
{
    load();
    const QString path = absolute(key);
    // The root cannot be deleted, and a key that does not exist reports false.
    if (path.isEmpty() || !m_hive->keys.count(lower(path)))
        return false;
    const Change c{Change::DeleteKey, path, {}, {}};
    apply(m_hive->keys, c);
    m_hive->journal.push_back(c);
    // If the open key or one of its ancestors went, later reads and writes act as with no key
    // open, though m_current keeps its text.
    if (m_open && !m_hive->keys.count(lower(m_current)))
        m_open = false;
    return true;
}

// Lists only the direct children of the current key, or the top-level keys when none is set. With
// current "A" and keys "a\b" and "a\b\c", it returns just "B", spelled as stored.
QStringList TRegistry::GetKeyNames() const
{
    QStringList names;
    if (!m_hive)
        return names;
    const QString prefix = m_current.isEmpty() ? QString() : lower(m_current) + QLatin1Char('\\');
    for (const auto &[k, key] : m_hive->keys)
        if (k.startsWith(prefix) && k.size() > prefix.size() && !k.mid(prefix.size()).contains(QLatin1Char('\\')))
            names.append(key.path.mid(prefix.size()));
    return names;
}

// Names are returned as first written, in order of their lower-cased forms; the default value
// shows as an empty name.
QStringList TRegistry::GetValueNames() const
{
    QStringList names;
    if (!m_open || !m_hive)
        return names;
    auto it = m_hive->keys.find(lower(m_current));
    if (it != m_hive->keys.end())
        for (const auto &[n, v] : it->second.values)
            names.append(v.name);
    return names;
}

// ---- INI view -----------------------------------------------------------------------------

TRegIniFile::TRegIniFile(const QString &key, THive root) : m_key(normalise(key)), m_reg(root) {}

// Hex text holds at most 32 bits and wraps to a signed value: "0xFFFFFFFF" gives -1 and
// "0x100000000" is rejected. Decimal text must lie in the signed 32-bit range.
bool TRegIniFile::parseInteger(const QString &text, qint64 &out)
{
    bool ok = false;
    // The length check sends a bare "0x" to the decimal parse, where it fails.
    if (text.size() > 2 && (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X")))) {
        // Up to 32 bits, wrapping as the 32-bit integers these values always were.
        const quint64 v = text.mid(2).toULongLong(&ok, 16);
        if (!ok || v > 0xFFFFFFFFull)
            return false;
        out = qint32(quint32(v));
        return true;
    }
    const qint64 v = text.toLongLong(&ok, 10);
    if (!ok || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = v;
    return true;
}

QString TRegIniFile::ReadString(const QString &section, const QString &ident, const QString &def) const
{
    // The leading backslash makes the path absolute whatever key an earlier call left open. A
    // missing section or value gives def.
    if (!m_reg.OpenKey(QLatin1Char('\\') + m_key + QLatin1Char('\\') + section, false) || !m_reg.ValueExists(ident))
        return def;
    return m_reg.ReadString(ident);
}

qint64 TRegIniFile::ReadInteger(const QString &section, const QString &ident, qint64 def) const
{
    qint64 v = 0;
    // A missing value, read as an empty string, or non-numeric text fails to parse and gives def.
    return parseInteger(ReadString(section, ident, QString()), v) ? v : def;
}

bool TRegIniFile::ReadBool(const QString &section, const QString &ident, bool def) const
{
    // Any non-zero integer reads as true; text that is not an integer gives def.
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TRegIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    // Creates the section key and its parents as needed; WriteString then skips a value that is
    // unchanged.
    m_reg.OpenKey(QLatin1Char('\\') + m_key + QLatin1Char('\\') + section, true);
    m_reg.WriteString(ident, value);
}

void TRegIniFile::WriteInteger(const QString &section, const QString &ident, qint64 value)
{
    // Written as decimal text; parseInteger reads it back only within the signed 32-bit range.
    WriteString(section, ident, QString::number(value));
}

void TRegIniFile::WriteBool(const QString &section, const QString &ident, bool value)
{
    // Stored as "1" or "0", which ReadBool reads back through ReadInteger.
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TRegIniFile::SectionExists(const QString &section) const
{
    return m_reg.KeyExists(QLatin1Char('\\') + m_key + QLatin1Char('\\') + section);
}

void TRegIniFile::EraseSection(const QString &section)
{
    // Removes the section key and every key below it, in memory until the next save.
    m_reg.DeleteKey(QLatin1Char('\\') + m_key + QLatin1Char('\\') + section);
}

bool TRegIniFile::DeleteKey(const QString &section, const QString &ident)
{
    // False when the section does not exist or holds no such value.
    return m_reg.OpenKey(QLatin1Char('\\') + m_key + QLatin1Char('\\') + section, false) && m_reg.DeleteValue(ident);
}

void TRegIniFile::UpdateFile()
{
    // Saves any pending changes now instead of waiting for the object to be destroyed.
    m_reg.UpdateFile();
}
