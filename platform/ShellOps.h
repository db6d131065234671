#pragma once
// The desktop's file operations, our own: copy, move, rename and move to the Trash of lists of
// paths, asking before anything is replaced, and starting programs without a shell.
//
// Nothing here loses a file. A copy is written to a temporary file in the destination folder,
// synced, and only then given its name, by a rename that does not replace (or, after the user
// agreed to replace, by one that does); a failed copy leaves the destination as it was. A move
// across file systems removes the source only after its copy is complete and synced. Copying
// or moving a file onto itself (the same device and inode: another spelling, a hard or a
// symbolic link) is refused. The Trash never deletes (see Trash.h).
//
// User-interface thread or any other: the questions and reports go through the callbacks.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

enum class TShellOp { Copy, Move, Rename, Delete };

struct TShellPrompts {
    // May target (which exists) be replaced by source? Unset: never.
    std::function<bool(const QString &source, const QString &target)> confirmOverwrite;
    // May these go to the Trash? Unset: yes.
    std::function<bool(const QStringList &paths)> confirmTrash;
    // A failure, worded for the user. Unset: dropped.
    std::function<void(const QString &message)> reportError;
    // Bytes copied so far of all; false cancels the copy under way (which is then undone).
    std::function<bool(qint64 done, qint64 total)> progress;
};

// One item done: where it was and where it is now (for the Trash: its place in the Trash).
struct TShellDone {
    QString from, to;
};

struct TShellResult {
    bool aborted = false; // the user declined or cancelled some part
    bool failed = false;  // some part failed (and was reported)
    QList<TShellDone> done;
};

// Runs op on every path of from. With multiDest each source has its own destination in to;
// otherwise to holds one destination, a name for a single source or a folder that receives
// them all (an existing folder as destination always means folder/name). Delete ignores to.
TShellResult ShellFileOperation(TShellOp op, const QStringList &from, const QStringList &to, bool multiDest,
                                const TShellPrompts &prompts);

// Takes back what an operation did: a move or rename is moved back, a file in the Trash put
// back where it was. Nothing is replaced on the way: an item whose old place is taken again
// stays where it is and is reported. Copies are not taken back (the result is empty).
TShellResult UndoShellOperation(TShellOp op, const QList<TShellDone> &done, const TShellPrompts &prompts);

// Starts program with args as they are (no shell, no quoting), detached. False when it cannot
// be started.
bool StartProgram(const QString &program, const QStringList &args);
