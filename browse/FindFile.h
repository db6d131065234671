#pragma once
// TFindFile: the files of a folder that match one wildcard pattern, optionally through every
// sub-folder (breadth first: the folder's own files, then its sub-folders' in the order the
// folder lists them, then theirs). Files holds full paths in the order the file system returns
// them; the caller sorts them if it wants. Execute runs on the calling thread; ExecuteInBackground
// searches on a worker and lands the result on the user-interface thread.
//
// On Linux: a name starting with "." is hidden; folders are listed only with ffDirectory, and
// a folder's attribute value is 16, plus 1 when we cannot write it, plus 2 when hidden. FIFOs,
// sockets, devices and dangling links are never listed, whatever their names. Links to
// files count as files; a link to a folder is listed as a folder but never searched into. Only
// absolute folders are searched: anything else (a virtual folder) gives an empty list.

#include <QObject>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

enum TAttrOption {
    ffReadOnly = 1,
    ffHidden = 2,
    ffSystem = 4,
    ffVolumeID = 8,
    ffDirectory = 16,
    ffArchive = 32,
};
using TAttrOptions = int; // a set of TAttrOption bits

// Whether name matches pattern: "*" any run of characters, "?" one character, ASCII letters
// without case and everything else exactly; "*.*" (and any pattern ending ".*") also takes names
// without a dot. A pattern holding "/" matches nothing: it would name another folder's files.
bool WildcardMatch(const QByteArray &pattern, const char *name, size_t length);

// The patterns of a mask: "*.jpg;*.png", "*.jpg *.png" and "*.jpg; *.png" are the same two.
QList<QByteArray> MaskPatterns(const QString &mask);
// Whether some name could match mask: false for an empty one, or one whose every pattern names
// another folder.
bool MaskCanMatch(const QString &mask);

// The order the slideshow steps in: by the user's locale ignoring case, then case and code
// points, so equal names never depend on how the folder happened to list them.
void SortFileList(QStringList &files);

class TFindFile : public QObject {
public:
    explicit TFindFile(QObject *parent = nullptr);
    ~TFindFile() override;

    bool Recurse = false;
    QString Directory;
    // One wildcard pattern, or several separated by ";" or blanks (MaskPatterns): a name that
    // matches any of them is found.
    QString Filter = QStringLiteral("*.*");
    TAttrOptions Attributes = ffReadOnly | ffHidden | ffSystem | ffArchive;
    // The result; a new search replaces it.
    QStringList Files;

    std::function<void()> BeforeExecute;
    // Raised after every search, also one of an empty Directory.
    std::function<void()> AfterExecute;
    // Raised by Execute for each folder before it is listed; Abort ends the search there.
    std::function<void(const QString &newPath, bool &abort)> OnNewPath;

    // The mask of the attribute bits in Attributes (39 with the default set).
    int AttributeMask() const;
    // Entries whose attribute value is exactly 16, and all the others.
    int FolderCount() const { return m_folderCount; }
    int FileCount() const { return m_fileCount; }
    // The sum of the listed entries' sizes, read when first asked after a search.
    int64_t TotalSize() const;

    // Searches now, on this thread. A search in the background is stopped first.
    void Execute();
    // Searches on a worker thread. BeforeExecute runs now; arrange then runs on the worker over
    // the found paths (a sort, say), and the result lands in Files, followed by AfterExecute, on
    // the user-interface thread. A newer search or Execute drops an older one's result.
    void ExecuteInBackground(std::function<void(QStringList &files)> arrange = {});
    // A search in the background has not landed yet.
    bool Searching() const;
    // Waits for a search in the background and lands it (ms < 0: as long as it takes); true when
    // none is left.
    bool WaitSearched(int ms = -1);

private:
    struct Job;
    void land(const std::shared_ptr<Job> &job);
    void begin();

    std::shared_ptr<Job> m_job;
    int m_folderCount = 0;
    int m_fileCount = 0;
    mutable int64_t m_totalSize = -1;
};
