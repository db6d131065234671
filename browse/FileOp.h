#pragma once
// TFileOperation: one copy, move, rename or move to the Trash of lists of paths, run by
// Execute() through the desktop's file operations (ShellOps.h), with their questions and
// reports shown over the owner window. Paths are lists: a ";" in a name is a character.
// User-interface thread only; a long copy shows its progress and may be cancelled.

#include "ShellOps.h"

#include <QObject>
#include <QStringList>

class QWidget;

enum TFileOp { foCopy, foDelete, foMove, foRename };
enum TFileOpFlag {
    fofAllowUndo = 1 << 0,
    fofConfirmMouse = 1 << 1,
    fofFilesOnly = 1 << 2,
    fofMultiDestFiles = 1 << 3,
    fofNoConfirmation = 1 << 4,
    fofNoConfirmMkDir = 1 << 5,
    fofRenameOnCollision = 1 << 6,
    fofSilent = 1 << 7,
    fofSimpleProgress = 1 << 8,
};

// The questions the program asks before files are replaced or go to the Trash.
QString OverwriteQuestion(const QString &target);
QString TrashQuestion(const QStringList &paths);

class TFileOperation : public QObject {
public:
    explicit TFileOperation(QObject *owner = nullptr);

    TFileOp Operation = foCopy;
    QStringList FilesFrom;
    QStringList FilesTo;
    // TFileOpFlag bits. Deleting always goes to the Trash: nothing here deletes a file.
    int Flags = 0;
    QString ProgressTitle;

    // Whether the user declined or cancelled any part of the last run.
    bool OperationAborted() const { return m_result.aborted; }
    // What the last run did, item by item.
    const TShellResult &Result() const { return m_result; }
    void Execute();
    // Setting it true runs the operation at once; it always reads false.
    bool Active() const { return false; }
    void setActive(bool on)
    {
        if (on)
            Execute();
    }

    // How questions and reports reach the user; tests set their own.
    TShellPrompts Prompts;

private:
    QWidget *ownerWindow() const;
    TShellResult m_result;
};
