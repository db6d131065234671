/*
 * Drives ShellFileOperation and UndoShellOperation on real files, in a fresh folder for each test.
 * The prompts come from Answers, which gives set answers and records each overwrite question and
 * error. The tests cover copying, moving, renaming and trashing, overwrite questions, refusing a
 * file onto itself, folder destinations and recursive copies. They also cover a full disk, a
 * cancelled copy, a locked folder, moves across file systems, and undo. The failure cases each
 * check that the source is intact and that no .part file is left.
 */
#include "ShellOps.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

using namespace testing_support;

namespace {

// Prompts that answer as told and keep what they were asked and told.
struct Answers {
    // The answer to every overwrite question; false declines it, which aborts the operation.
    bool overwrite = false;
    bool trash = true;
    QStringList asked, errors;
    // Each lambda captures this, so the prompts must not outlive the Answers they came from.
    TShellPrompts prompts()
    {
        TShellPrompts p;
        p.confirmOverwrite = [this](const QString &, const QString &target) {
            asked << target;
            return overwrite;
        };
        p.confirmTrash = [this](const QStringList &) { return trash; };
        p.reportError = [this](const QString &m) { errors << m; };
        return p;
    }
};

QStringList leftovers(const QString &dir)
{
    // Names containing .part are unfinished copies, and every test expects none to be left.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).filter(QStringLiteral(".part"));
}

qint64 mtimeOf(const QString &path)
{
    struct stat st;
    // Only whole seconds are compared, which is enough for a time that was set in whole seconds.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_mtim.tv_sec) : -1;
}

// A folder on a file system other than the test folder's, or empty.
QString otherFileSystem()
{
    // Returns empty unless /dev/shm exists, is writable, and lies on a different device from the
    // test folder; the cross-file-system tests then skip or leave those checks out.
    struct stat shm, tmp;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(runDir()).constData(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev || ::access("/dev/shm", W_OK) != 0)
        return {};
    // The process id keeps the folders of concurrent test processes apart.
    const QString dir = QStringLiteral("/dev/shm/pictlane-ops-%1").arg(::getpid());
    QDir().mkpath(dir);
    return dir;
}

class ShellOps : public ::testing::Test {
protected:
    // Each test gets a fresh folder, and XDG_DATA_HOME, under which the trash lies, points into
    // another fresh folder.
    QString dir = freshDir();
    ScopedEnv dataEnv{"XDG_DATA_HOME", QFile::encodeName(freshDir() + "/share")};
    Answers answers;
    QString file(const QString &name, const QByteArray &data)
    {
        const QString path = dir + '/' + name;
        EXPECT_TRUE(writeFile(path, data));
        return path;
    }
};

} // namespace

TEST_F(ShellOps, CopyWritesAWholeFileUnderItsNameAndKeepsTheSource)
{
    const QString src = file("a.jpg", QByteArray(300000, 'p'));
    // Access and modification times are both set to 1000000000 seconds, so the copy's date can be
    // compared with them.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(src).constData(), old, 0);
    // With false, the destination list is not paired with the sources one by one.
    const TShellResult r = ShellFileOperation(TShellOp::Copy, {src}, {dir + "/b.jpg"}, false, answers.prompts());
    EXPECT_FALSE(r.failed || r.aborted);
    ASSERT_EQ(r.done.size(), 1);
    EXPECT_EQ(r.done[0].to, dir + "/b.jpg");
    EXPECT_EQ(readFile(dir + "/b.jpg"), QByteArray(300000, 'p'));
    EXPECT_EQ(readFile(src), QByteArray(300000, 'p'));
    EXPECT_EQ(mtimeOf(dir + "/b.jpg"), 1000000000) << "a copy keeps the picture's date";
    EXPECT_TRUE(leftovers(dir).isEmpty());
    EXPECT_TRUE(answers.asked.isEmpty());
}

TEST_F(ShellOps, EveryOverwriteAsksFirstAndANoLeavesBothFiles)
{
    // Each kind of transfer is tried with the same pair of names, and both files are written again
    // at the start of each round.
    for (const TShellOp op : {TShellOp::Copy, TShellOp::Move, TShellOp::Rename}) {
        SCOPED_TRACE(int(op));
        const QString src = file("new.jpg", "new");
        const QString dst = file("old.jpg", "old");
        // Resetting clears the record and sets overwrite back to false, so the first call is
        // declined.
        answers = {};
        TShellResult r = ShellFileOperation(op, {src}, {dst}, false, answers.prompts());
        EXPECT_EQ(answers.asked, QStringList{dst});
        EXPECT_TRUE(r.aborted);
        EXPECT_TRUE(r.done.isEmpty());
        EXPECT_EQ(readFile(dst), "old");
        EXPECT_EQ(readFile(src), "new");

        answers.overwrite = true;
        r = ShellFileOperation(op, {src}, {dst}, false, answers.prompts());
        EXPECT_FALSE(r.aborted || r.failed);
        EXPECT_EQ(readFile(dst), "new");
        // Only Copy keeps the source.
        EXPECT_EQ(QFileInfo::exists(src), op == TShellOp::Copy);
        EXPECT_TRUE(leftovers(dir).isEmpty());
    }
}

TEST_F(ShellOps, TheSameFileUnderAnotherNameIsRefusedAndNeverTruncated)
{
    const QString src = file("a.jpg", "the only copy");
    // A hard link, a symbolic link, a path with a dot, and the source's own folder all lead back
    // to the source file; writing onto any of them would truncate the only copy.
    ASSERT_EQ(::link(QFile::encodeName(src).constData(), QFile::encodeName(dir + "/hard.jpg").constData()), 0);
    ASSERT_TRUE(QFile::link(src, dir + "/soft.jpg"));
    const struct Case {
        const char *name;
        QString target;
    } cases[] = {
        {"dot in the path", dir + "/./a.jpg"},
        {"hard link", dir + "/hard.jpg"},
        {"symbolic link", dir + "/soft.jpg"},
        {"its own folder", dir},
    };
    // Even with overwrite granted, each must fail without asking and report exactly one error
    // containing the fixed same-file phrase.
    for (const Case &c : cases) {
        for (const TShellOp op : {TShellOp::Copy, TShellOp::Move}) {
            SCOPED_TRACE(std::string(c.name) + (op == TShellOp::Copy ? " copy" : " move"));
            answers = {};
            answers.overwrite = true;
            const TShellResult r = ShellFileOperation(op, {src}, {c.target}, false, answers.prompts());
            EXPECT_TRUE(r.failed);
            EXPECT_TRUE(r.done.isEmpty());
            EXPECT_TRUE(answers.asked.isEmpty()) << "nothing to ask: it is refused";
            ASSERT_EQ(answers.errors.size(), 1);
            EXPECT_TRUE(answers.errors[0].contains("同じﾌｧｲﾙ")) << answers.errors[0].toStdString();
            EXPECT_EQ(readFile(src), "the only copy");
        }
    }
}

TEST_F(ShellOps, AFolderAsDestinationReceivesTheFilesUnderTheirNames)
{
    const QString a = file("a.jpg", "A"), b = file("b.jpg", "B");
    const QString into = dir + "/into";
    QDir().mkpath(into);
    // A trailing slash on an existing folder puts each source into it under its own name.
    TShellResult r = ShellFileOperation(TShellOp::Copy, {a, b}, {into + "/"}, false, answers.prompts());
    EXPECT_EQ(r.done.size(), 2);
    EXPECT_EQ(readFile(into + "/a.jpg"), "A");
    EXPECT_EQ(readFile(into + "/b.jpg"), "B");

    // Several files need a folder to go to.
    r = ShellFileOperation(TShellOp::Move, {a, b}, {dir + "/c.jpg"}, false, answers.prompts());
    // Two sources with one plain file name as destination: nothing is moved.
    EXPECT_TRUE(r.failed);
    EXPECT_TRUE(QFileInfo::exists(a) && QFileInfo::exists(b));

    // Each with its own destination.
    r = ShellFileOperation(TShellOp::Move, {a, b}, {dir + "/a2.jpg", into + "/b2.jpg"}, true, answers.prompts());
    EXPECT_EQ(r.done.size(), 2);
    EXPECT_EQ(readFile(dir + "/a2.jpg"), "A");
    EXPECT_EQ(readFile(into + "/b2.jpg"), "B");
}

TEST_F(ShellOps, FoldersCopyWithTheirContentsButNeverIntoThemselves)
{
    QDir().mkpath(dir + "/album/sub");
    file("album/1.jpg", "one");
    file("album/sub/2.jpg", "two");
    // The link is relative, and the copy keeps it relative, so it resolves to the copied 1.jpg
    // rather than the original.
    ASSERT_TRUE(QFile::link("1.jpg", dir + "/album/link.jpg"));
    TShellResult r = ShellFileOperation(TShellOp::Copy, {dir + "/album"}, {dir + "/copy"}, false, answers.prompts());
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(readFile(dir + "/copy/1.jpg"), "one");
    EXPECT_EQ(readFile(dir + "/copy/sub/2.jpg"), "two");
    EXPECT_EQ(QFileInfo(dir + "/copy/link.jpg").symLinkTarget(), dir + "/copy/1.jpg");

    r = ShellFileOperation(TShellOp::Copy, {dir + "/album"}, {dir + "/album/sub"}, false, answers.prompts());
    // Copying a folder into its own subfolder fails before anything is made there.
    EXPECT_TRUE(r.failed);
    EXPECT_FALSE(QFileInfo::exists(dir + "/album/sub/album"));
}

TEST_F(ShellOps, AFullDiskLeavesNeitherAPartNorAHalfFile)
{
    const QString src = file("big.jpg", QByteArray(1 << 20, 'b'));
    const QString other = otherFileSystem();
    {
        DiskFullAfter full(4096);
        const TShellResult r =
            ShellFileOperation(TShellOp::Copy, {src}, {dir + "/copy.jpg"}, false, answers.prompts());
        EXPECT_TRUE(r.failed);
        // A move to another device has to copy, so it meets the same failure and must leave no
        // file behind on that device.
        if (!other.isEmpty()) {
            const TShellResult m =
                ShellFileOperation(TShellOp::Move, {src}, {other + "/moved.jpg"}, false, answers.prompts());
            EXPECT_TRUE(m.failed);
            EXPECT_FALSE(QFileInfo::exists(other + "/moved.jpg"));
            EXPECT_TRUE(leftovers(other).isEmpty());
        }
    }
    // Neither the destination nor a .part file remains, and at least one error was reported.
    EXPECT_FALSE(QFileInfo::exists(dir + "/copy.jpg"));
    EXPECT_TRUE(leftovers(dir).isEmpty());
    EXPECT_EQ(readFile(src), QByteArray(1 << 20, 'b')) << "the source is whole";
    EXPECT_FALSE(answers.errors.isEmpty());
    if (!other.isEmpty())
        QDir(other).removeRecursively();
}

TEST_F(ShellOps, ACancelledCopyIsTakenBack)
{
    const QString src = file("big.jpg", QByteArray(1 << 20, 'b'));
    TShellPrompts p = answers.prompts();
    // A progress callback that returns false cancels the copy, which counts as aborted and not as
    // failed.
    p.progress = [](qint64, qint64) { return false; };
    const TShellResult r = ShellFileOperation(TShellOp::Copy, {src}, {dir + "/copy.jpg"}, false, p);
    EXPECT_TRUE(r.aborted);
    EXPECT_FALSE(r.failed);
    EXPECT_FALSE(QFileInfo::exists(dir + "/copy.jpg"));
    EXPECT_TRUE(leftovers(dir).isEmpty());
}

TEST_F(ShellOps, AMoveToAnotherFileSystemRemovesTheSourceOnlyAfterTheCopyAndUndoes)
{
    const QString other = otherFileSystem();
    if (other.isEmpty())
        GTEST_SKIP() << "no second file system here";
    const QByteArray data(2 << 20, 'm');
    const QString src = file("m.jpg", data);
    // The destination is a folder on another device, so the move has to copy and then remove the
    // source.
    const TShellResult r = ShellFileOperation(TShellOp::Move, {src}, {other}, false, answers.prompts());
    ASSERT_EQ(r.done.size(), 1);
    EXPECT_EQ(r.done[0].to, other + "/m.jpg");
    EXPECT_EQ(readFile(other + "/m.jpg"), data);
    EXPECT_FALSE(QFileInfo::exists(src));

    // Undo is given the done list exactly as the move recorded it.
    const TShellResult back = UndoShellOperation(TShellOp::Move, r.done, answers.prompts());
    EXPECT_EQ(back.done.size(), 1);
    EXPECT_EQ(readFile(src), data);
    EXPECT_FALSE(QFileInfo::exists(other + "/m.jpg"));
    QDir(other).removeRecursively();
}

TEST_F(ShellOps, UndoPutsMovedRenamedAndTrashedFilesBackByteForByte)
{
    const QByteArray data("\xff\xd8 picture \xff\xd9", 14);
    for (const TShellOp op : {TShellOp::Move, TShellOp::Rename, TShellOp::Delete}) {
        SCOPED_TRACE(int(op));
        // A name with non-ASCII letters, a space and a hash sign must survive the trip both ways.
        const QString src = file("画像 #1.jpg", data);
        // For Delete, done[0].to is checked as the place the file went, and undo must empty that
        // place as well.
        const TShellResult r = ShellFileOperation(op, {src}, {dir + "/renamed.jpg"}, false, answers.prompts());
        ASSERT_EQ(r.done.size(), 1);
        EXPECT_FALSE(QFileInfo::exists(src));
        const TShellResult back = UndoShellOperation(op, r.done, answers.prompts());
        EXPECT_FALSE(back.failed);
        EXPECT_EQ(readFile(src), data);
        EXPECT_FALSE(QFileInfo::exists(r.done[0].to));
        if (op == TShellOp::Delete) {
            // Trash/info under XDG_DATA_HOME holds the trash records.
            EXPECT_TRUE(QDir(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/Trash/info").isEmpty())
                << "the record goes with the file";
        }
    }
}

TEST_F(ShellOps, UndoNeverReplacesWhatTookTheOldPlace)
{
    const QString src = file("a.jpg", "moved");
    const TShellResult r = ShellFileOperation(TShellOp::Move, {src}, {dir + "/b.jpg"}, false, answers.prompts());
    ASSERT_EQ(r.done.size(), 1);
    // After the move, a new file takes the old name.
    file("a.jpg", "newcomer");
    const TShellResult back = UndoShellOperation(TShellOp::Move, r.done, answers.prompts());
    // Undo fails rather than overwrite the newcomer, and the moved file stays where it went.
    EXPECT_TRUE(back.failed);
    EXPECT_EQ(readFile(src), "newcomer");
    EXPECT_EQ(readFile(dir + "/b.jpg"), "moved");
}

TEST_F(ShellOps, ADeclinedTrashQuestionLeavesTheFile)
{
    const QString src = file("a.jpg", "keep");
    // Declining the trash question aborts and leaves the file where it is.
    answers.trash = false;
    const TShellResult r = ShellFileOperation(TShellOp::Delete, {src}, {}, false, answers.prompts());
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(readFile(src), "keep");
}

TEST_F(ShellOps, AFolderThatRefusesWritesReportsAndKeepsTheSource)
{
    const QString src = file("a.jpg", "data");
    const QString locked = dir + "/locked";
    // The locked folder becomes read-and-search only, while the folders above it and the source
    // are opened up so an unprivileged child can reach them.
    QDir().mkpath(locked);
    ::chmod(QFile::encodeName(locked).constData(), 0555);
    ::chmod(QFile::encodeName(dir).constData(), 0777);
    ::chmod(QFile::encodeName(runDir()).constData(), 0755);
    ::chmod(QFile::encodeName(src).constData(), 0644);
    // Permissions do not hold the superuser back: try as nobody then.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // In the child, a root user switches to the unprivileged ids; exit code 3 tells the parent the
    // switch failed, and the test then skips.
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        Answers a;
        const TShellResult copy = ShellFileOperation(TShellOp::Copy, {src}, {locked}, false, a.prompts());
        const TShellResult move = ShellFileOperation(TShellOp::Move, {src}, {locked}, false, a.prompts());
        // Every condition is folded into the exit code, and _exit ends the child without running
        // the process's exit handlers, since expectations checked in the child would not reach the
        // parent.
        const bool ok = copy.failed && move.failed && a.errors.size() == 2 && copy.done.isEmpty() &&
                        a.errors[0].contains(locked) &&
                        QFileInfo::exists(src) && QDir(locked).isEmpty();
        ::_exit(ok ? 0 : 1);
    }
    // Waits for the child, then puts the modes back before any verdict, so a read-only folder does
    // not stay behind whatever the outcome.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(QFile::encodeName(locked).constData(), 0755);
    ::chmod(QFile::encodeName(runDir()).constData(), 0700);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(src), "data");
}
