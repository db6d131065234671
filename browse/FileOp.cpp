/*
 * Builds the confirmation questions and runs one TFileOperation. The constructor fills Prompts
 * with message boxes shown over the owner window. Execute works on a copy of those prompts: it
 * adjusts the copy for the flags and adds a progress dialog. It then maps Operation to a TShellOp
 * and passes the path lists, the multi-destination bit and the prompts to ShellFileOperation. The
 * result is stored for OperationAborted() and Result().
 */
#include "FileOp.h"

#include "MsgBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProgressDialog>
#include <QWidget>

#include <memory>

QString OverwriteQuestion(const QString &target)
{
    return QStringLiteral("'%1' は既にあります。\n上書きしますか？").arg(target);
}

QString TrashQuestion(const QStringList &paths)
{
    // A single path is named by its last component; any other count, zero included, is given as a
    // number. For example, ["/a/b.txt"] names 'b.txt'.
    if (paths.size() == 1)
        return QStringLiteral("'%1' をごみ箱に移しますか？").arg(QFileInfo(paths.first()).fileName());
    return QStringLiteral("これらの %1 個の項目をごみ箱に移しますか？").arg(paths.size());
}

TFileOperation::TFileOperation(QObject *owner) : QObject(owner)
{
    // The prompts capture this, so each question looks up the owner window when it is asked, not
    // when the operation was built.
    Prompts.confirmOverwrite = [this](const QString &, const QString &target) {
        return MessageDlg(ownerWindow(), OverwriteQuestion(target), TMsgKind::Confirmation,
                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    Prompts.confirmTrash = [this](const QStringList &paths) {
        return MessageDlg(ownerWindow(), TrashQuestion(paths), TMsgKind::Confirmation,
                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    Prompts.reportError = [this](const QString &message) { MessageDlg(ownerWindow(), message, TMsgKind::Error); };
}

QWidget *TFileOperation::ownerWindow() const
{
    // A widget parent gives its top-level window; any other parent, or none, falls back to the
    // application's active window.
    if (auto *w = qobject_cast<QWidget *>(parent()))
        return w->window();
    return QApplication::activeWindow();
}

void TFileOperation::Execute()
{
    // A copy, so that fofNoConfirmation and the added progress callback never change Prompts for
    // later runs.
    TShellPrompts prompts = Prompts;
    if (Flags & fofNoConfirmation) {
        prompts.confirmOverwrite = [](const QString &, const QString &) { return true; };
        prompts.confirmTrash = {};
    }
    // A copy that takes a while shows how far it is and may be stopped.
    std::unique_ptr<QProgressDialog> progress;
    QElapsedTimer clock;
    clock.start();
    // A progress callback is added only when the run is not silent, the caller has not set its
    // own, and an application object exists.
    if (!(Flags & fofSilent) && !prompts.progress && QApplication::instance()) {
        prompts.progress = [&](qint64 done, qint64 total) {
            // The dialog is created only on the first report after 500 ms, so short copies never
            // show it.
            if (!progress && clock.elapsed() > 500) {
                progress = std::make_unique<QProgressDialog>(ProgressTitle, QStringLiteral("ｷｬﾝｾﾙ"), 0, 1000,
                                                             ownerWindow());
                progress->setWindowModality(Qt::WindowModal);
                progress->setMinimumDuration(0);
            }
            if (progress) {
                // Progress is scaled to 0..1000 and capped at 1000. For example, 250 of 1000 bytes
                // gives 250, and a zero total gives 0.
                progress->setValue(total > 0 ? int(std::min<qint64>(1000, done * 1000 / total)) : 0);
                QApplication::processEvents();
                // Returns false once Cancel has been pressed; true means the copy goes on.
                return !progress->wasCanceled();
            }
            return true;
        };
    }
    // foCopy keeps this default.
    TShellOp op = TShellOp::Copy;
    switch (Operation) {
    case foCopy:
        break;
    case foMove:
        op = TShellOp::Move;
        break;
    case foRename:
        op = TShellOp::Rename;
        break;
    case foDelete:
        op = TShellOp::Delete;
        break;
    }
    m_result = ShellFileOperation(op, FilesFrom, FilesTo, Flags & fofMultiDestFiles, prompts);
}
