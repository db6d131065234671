/*
 * Exercises the platform layer one piece per test. It covers the private temporary folder and the
 * cleanup of what killed runs left, path splitting, termination signals delivered through the
 * event loop, and desktop file-type registration in XDG folders. It also covers file replacement
 * through TSafeFile, bytes handed from a producer thread to a reader, and Guarded signal handlers
 * that report what they throw instead of letting it escape. The tests work in fresh folders from
 * testing_support and point the XDG variables at them.
 */
#include "AppPaths.h"
#include "ArrivingBytes.h"
#include "Exceptions.h"
#include "FileTypes.h"
#include "PrivateTemp.h"
#include "SafeFile.h"
#include "TermSignals.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <sys/stat.h>

TEST(PrivateTemp, IsPrivateAndRemovedWithEverythingInIt)
{
    QString path;
    {
        // The folder lives exactly as long as this object; leaving the block must remove it
        // together with the file in its subfolder.
        TPrivateTemp temp;
        path = temp.path();
        ASSERT_TRUE(path.endsWith('/'));
        EXPECT_TRUE(path.startsWith(QDir::tempPath()));
        struct stat st {};
        ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
        // Only the owner may enter or list the folder; the mask drops the file-type bits before
        // the comparison.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // instance() points at the live object and goes back to null once that object is
        // destroyed.
        EXPECT_EQ(TPrivateTemp::instance(), &temp);
        QDir().mkpath(path + "sub");
        QFile f(path + "sub/picture.jpg");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(TPrivateTemp::instance(), nullptr);
}

// What a killed run leaves goes at a later start: its private folder and the temporary files it
// recorded, nothing of a run still alive, nothing without our mark, nothing the user owns.
TEST(PrivateTemp, ALaterStartRemovesWhatKilledRunsLeft)
{
    const QString root = testing_support::freshDir(), saved = testing_support::freshDir();
    // Given a root, the private folder is made there instead of under the temporary path, so the
    // fake runs below sit beside it.
    TPrivateTemp own(root);
    // The owner file in .run holds three space-separated fields; the fake runs reuse them to look
    // alive or dead.
    const QByteArray mark = testing_support::readFile(own.path() + ".run/owner");
    const QList<QByteArray> fields = mark.trimmed().split(' ');
    ASSERT_EQ(fields.size(), 3);

    // A temporary file is recorded while it is written, and not after.
    const auto records = [&] {
        QStringList links = QDir(own.path() + ".run").entryList(QDir::Files | QDir::System | QDir::Hidden);
        links.removeAll("owner");
        return links;
    };
    {
        // While this file is open for writing, a link to its temporary file beside the target sits
        // in .run, so a later start could find it if this run were killed.
        TSafeFile f(saved + "/kept.jpg", TSafeFile::Access::Shared);
        const QStringList writing = records();
        ASSERT_EQ(writing.size(), 1);
        EXPECT_TRUE(QFileInfo(own.path() + ".run/" + writing[0]).symLinkTarget().startsWith(saved + "/kept.jpg.tmp-"));
        f.writeAll(QByteArray("x"));
        f.commit(TSafeFile::Sync::No);
    }
    EXPECT_TRUE(records().isEmpty());

    // Makes a run's folder under root, with a .run folder, an optional owner file, and a file that
    // must go with the folder only when its run is dead.
    const auto run = [&](const QString &name, const QByteArray &owner) {
        const QString folder = root + "/" + name;
        EXPECT_TRUE(QDir().mkpath(folder + "/.run"));
        if (!owner.isEmpty()) {
            EXPECT_TRUE(testing_support::writeFile(folder + "/.run/owner", owner));
        }
        EXPECT_TRUE(testing_support::writeFile(folder + "/deciphered.jpg", "secret"));
        return folder;
    };
    // Putting a 1 in front of the second field gives a mark that matches no live run.
    const QByteArray deadMark = fields[0] + " 1" + fields[1] + " " + fields[2] + "\n"; // another start time
    // Alive carries this run's own mark and must stay. Unmarked has no owner file. Other carries
    // the dead mark but has a differently formed name, and it must stay as well.
    const QString alive = run("pictlane-Alive1", mark), dead = run("pictlane-Dead12", deadMark),
                  unmarked = run("pictlane-NoMark", {}), other = run("pictlane-other-program", deadMark);
    // What the dead run was writing, and what its records must not take with them.
    const QString leftover = saved + "/photo.jpg.tmp-a1B2c3", users = saved + "/photo.jpg",
                  linked = saved + "/link.jpg.tmp-Zz9Zz9";
    ASSERT_TRUE(testing_support::writeFile(leftover, "half"));
    ASSERT_TRUE(testing_support::writeFile(users, "the user's"));
    ASSERT_TRUE(QFile::link(users, linked));
    int n = 0;
    for (const QString &target : {leftover, users, linked})
        ASSERT_TRUE(QFile::link(target, dead + "/.run/" + QString::number(n++)));

    // Only the dead run is counted, which gives 1.
    EXPECT_EQ(RemoveLeftovers(root), 1);
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_TRUE(QFileInfo::exists(users));
    // The link is not followed: the link itself stays, and its target, the user's file, is
    // untouched.
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    for (const QString &kept : {alive, unmarked, other}) {
        EXPECT_TRUE(QFileInfo::exists(kept + "/deciphered.jpg")) << kept.toStdString();
    }
    // The sweep leaves the current run's own mark in place.
    EXPECT_TRUE(QFileInfo::exists(own.path() + ".run/owner"));
}

TEST(AppPaths, FolderAndExtension)
{
    // FolderOf gives a lone slash for a file at the root, and an empty string when there is no
    // slash at all. ExtractFileExt takes only the part from the last dot of the file name and
    // keeps its case. It ignores a dot in a folder name, and it treats a name that is all dot-name
    // as its own extension.
    struct Case {
        const char *path, *folder, *ext;
    } cases[] = {
        {"/a/b.jpg", "/a", ".jpg"},           {"/b.jpg", "/", ".jpg"},         {"/a.dir/file", "/a.dir", ""},
        {"/x/photo.tar.JPEG", "/x", ".JPEG"}, {"/x/.hidden", "/x", ".hidden"}, {"noslash.b", "", ".b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FolderOf(c.path), QString(c.folder));
        EXPECT_EQ(ExtractFileExt(c.path), QString(c.ext));
    }
}

TEST(TermSignals, TerminationArrivesAsAnEvent)
{
    QList<int> seen;
    {
        // The callback is reached through the event loop. The loop below processes events until
        // both signals have arrived or five seconds have passed.
        TTermSignals term([&](int s) { seen.append(s); });
        std::raise(SIGTERM);
        std::raise(SIGHUP);
        QElapsedTimer t;
        t.start();
        while (seen.size() < 2 && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Both signals must arrive, in the order they were raised.
    EXPECT_EQ(seen, (QList<int>{SIGTERM, SIGHUP}));
}

TEST(FileTypes, DesktopRegistrationOnOffAndOnlyWhenChanged)
{
    const QString data = testing_support::freshDir();
    // Points the per-user data folder at a fresh folder, so the MIME package and the desktop entry
    // are written there.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    // The program path holds a space and a double quote to test the quoting in Exec. The last
    // field is left empty here, while the next test names the installed entry in it.
    const TDesktopFileType t{"pictlane-crypted-jpeg",
                             "application/x-crypted-jpeg",
                             "暗号化JPEG",
                             "*.jpz",
                             "pictlane-viewer.desktop",
                             "Pictlane Type II",
                             "/opt/my apps/pict\"lane",
                             {}};
    // The call returns true when it wrote something, which the repeated call below confirms by
    // returning false.
    EXPECT_TRUE(RegisterDesktopFileType(t, true));
    const QByteArray xml = testing_support::readFile(data + "/mime/packages/pictlane-crypted-jpeg.xml");
    EXPECT_TRUE(xml.contains("type=\"application/x-crypted-jpeg\""));
    EXPECT_TRUE(xml.contains("<comment>暗号化JPEG</comment>"));
    EXPECT_TRUE(xml.contains("<glob pattern=\"*.jpz\"/>"));
    const QByteArray entry = testing_support::readFile(data + "/applications/pictlane-viewer.desktop");
    // The space makes the path quoted. Its double quote reaches the file with two backslashes
    // before it: one escaping level comes from the Exec quoting and one from the entry's string
    // escaping.
    EXPECT_TRUE(entry.contains("Exec=\"/opt/my apps/pict\\\\\"lane\" %f\n")) << entry.constData();
    EXPECT_TRUE(entry.contains("MimeType=application/x-crypted-jpeg;"));
    // The compiled MIME file appears only if the update tool is installed, so without the tool
    // this check is skipped.
    if (!QStandardPaths::findExecutable("update-mime-database").isEmpty()) {
        EXPECT_TRUE(QFileInfo::exists(data + "/mime/application/x-crypted-jpeg.xml"));
    }
    EXPECT_FALSE(RegisterDesktopFileType(t, true)) << "nothing changed, nothing written";
    // Unregistering removes both files and reports a change; a second unregistering finds nothing
    // to do and returns false.
    EXPECT_TRUE(RegisterDesktopFileType(t, false));
    EXPECT_FALSE(QFileInfo::exists(data + "/mime/packages/pictlane-crypted-jpeg.xml"));
    EXPECT_FALSE(QFileInfo::exists(data + "/applications/pictlane-viewer.desktop"));
    EXPECT_FALSE(RegisterDesktopFileType(t, false));
    TDesktopFileType plain = t;
    plain.exe = "/usr/lib/pictlane/pictlane";
    // A path with no space or quote goes into Exec bare.
    RegisterDesktopFileType(plain, true);
    EXPECT_TRUE(testing_support::readFile(data + "/applications/pictlane-viewer.desktop")
                    .contains("Exec=/usr/lib/pictlane/pictlane %f\n"));
}

TEST(FileTypes, AnInstalledProgramIsOnlyMadeTheDefaultAndUnregisteringTakesBackJustThat)
{
    const QString data = testing_support::freshDir(), config = testing_support::freshDir(),
                  system = testing_support::freshDir(), prefix = testing_support::freshDir();
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    // Sets the fresh system folder as the only shared data folder, so the installed entry below is
    // found there.
    const testing_support::ScopedEnv dirs("XDG_DATA_DIRS", QFile::encodeName(system));
    // The package's layout: the program in lib/pictlane, a link in bin, the entry naming the link.
    QDir().mkpath(prefix + "/lib/pictlane");
    QDir().mkpath(prefix + "/bin");
    const QString exe = prefix + "/lib/pictlane/pictlane";
    testing_support::writeFile(exe, "#!/bin/sh\n");
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QFile::link(exe, prefix + "/bin/pictlane"));
    QDir().mkpath(system + "/applications");
    // The installed entry's Exec names the bin link, not the program itself, so registration must
    // see through the link to match it with exe.
    testing_support::writeFile(system + "/applications/pictlane.desktop",
                               "[Desktop Entry]\nType=Application\nName=P\nExec=" + QFile::encodeName(prefix) +
                                   "/bin/pictlane %f\n");
    // What a run from the build folder left, and a list the user keeps.
    testing_support::writeFile(data + "/applications/pictlane-viewer.desktop", "[Desktop Entry]\n");
    // The user's list has an Added Associations group and another default, and both must come
    // through every change unaltered.
    testing_support::writeFile(config + "/mimeapps.list",
                               "[Added Associations]\nimage/png=other.desktop;\n\n[Default Applications]\n"
                               "image/jpeg=eog.desktop;\n");
    // The last field names the installed entry, whose Exec leads to exe.
    const TDesktopFileType t{"pictlane-crypted-jpeg",   "application/x-crypted-jpeg", "暗号化JPEG", "*.jpz",
                             "pictlane-viewer.desktop", "Pictlane Type II",           exe,          "pictlane.desktop"};

    EXPECT_TRUE(RegisterDesktopFileType(t, true));
    // With the installed entry in use, the user entry left by the earlier run is removed and no
    // MIME package is written.
    EXPECT_FALSE(QFileInfo::exists(data + "/applications/pictlane-viewer.desktop")) << "no second menu entry";
    EXPECT_FALSE(QFileInfo::exists(data + "/mime/packages/pictlane-crypted-jpeg.xml"));
    // Only the default line is added, inside Default Applications; every other line is kept.
    EXPECT_EQ(testing_support::readFile(config + "/mimeapps.list"),
              "[Added Associations]\nimage/png=other.desktop;\n\n[Default Applications]\n"
              "application/x-crypted-jpeg=pictlane.desktop;\nimage/jpeg=eog.desktop;\n");
    EXPECT_FALSE(RegisterDesktopFileType(t, true)) << "nothing changed, nothing written";
    // Unregistering takes back that one line and reports a change.
    EXPECT_TRUE(RegisterDesktopFileType(t, false));
    EXPECT_EQ(testing_support::readFile(config + "/mimeapps.list"),
              "[Added Associations]\nimage/png=other.desktop;\n\n[Default Applications]\nimage/jpeg=eog.desktop;\n");

    // A default the user gave to another program since is theirs.
    RegisterDesktopFileType(t, true);
    testing_support::writeFile(config + "/mimeapps.list",
                               "[Default Applications]\napplication/x-crypted-jpeg=other.desktop;\n");
    // The default now names another program, so unregistering leaves it alone and reports no
    // change.
    EXPECT_FALSE(RegisterDesktopFileType(t, false));
    EXPECT_EQ(testing_support::readFile(config + "/mimeapps.list"),
              "[Default Applications]\napplication/x-crypted-jpeg=other.desktop;\n");

    // Run from elsewhere (the entry starts another program): the user's own entry, as before.
    TDesktopFileType elsewhere = t;
    // An exe that the installed entry does not start makes registration fall back to the user's
    // own entry.
    elsewhere.exe = "/opt/build/pictlane";
    EXPECT_TRUE(RegisterDesktopFileType(elsewhere, true));
    EXPECT_TRUE(QFileInfo::exists(data + "/applications/pictlane-viewer.desktop"));
}

namespace {
// Returns the permission bits, including the set-id and sticky bits, or all ones when stat fails;
// all ones matches no expected mode.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}
} // namespace

TEST(SafeFile, NewFilesExistingFilesAndLinks)
{
    using namespace testing_support;
    const QString dir = freshDir();
    // The umask of 027 fixes what a new shared file should get: 0666 less 027 is 0640.
    const mode_t oldMask = ::umask(027);
    // Private new files get 0600 whatever the umask. An existing file keeps its mode whichever
    // access is asked for.
    struct Case {
        const char *name;
        TSafeFile::Access access;
        int existingMode; // -1: no file yet
        mode_t expect;
    } cases[] = {
        {"new private", TSafeFile::Access::Private, -1, 0600},
        {"new shared, less the umask", TSafeFile::Access::Shared, -1, 0640},
        {"existing keeps its bits", TSafeFile::Access::Shared, 0604, 0604},
        {"existing private keeps its bits", TSafeFile::Access::Private, 0644, 0644},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + "/" + c.name;
        if (c.existingMode >= 0) {
            ASSERT_TRUE(writeFile(path, "old"));
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(c.existingMode)), 0);
        }
        TSafeFile f(path, c.access);
        f.writeAll(QByteArray("new"));
        // Until commit, the writes go elsewhere: the target still holds its old contents, or reads
        // as empty for a new file.
        EXPECT_EQ(readFile(path), c.existingMode >= 0 ? QByteArray("old") : QByteArray()) << "untouched until commit";
        f.commit();
        EXPECT_EQ(readFile(path), "new");
        EXPECT_EQ(modeOf(path), c.expect);
    }
    ::umask(oldMask);

    // A link is followed: the file behind it is replaced and the link stays.
    const QString real = dir + "/real.txt", link = dir + "/link.txt";
    ASSERT_TRUE(writeFile(real, "old"));
    // The link is made to the real file, so the write below goes through it.
    ASSERT_TRUE(QFile::link(real, link));
    {
        TSafeFile f(link, TSafeFile::Access::Shared);
        f.write("through the link");
        f.commit();
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(real), "through the link");

    // Not committed: the target stays as it was and no temporary file is left.
    {
        TSafeFile f(real, TSafeFile::Access::Shared);
        f.writeAll(QByteArray("half"));
    }
    EXPECT_EQ(readFile(real), "through the link");
    // Six names remain: the four case files, real.txt and link.txt. No temporary file from the
    // dropped write is left.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 6);

    // A folder that is not there: the message names the file.
    try {
        // The constructor itself must throw, before any write, when the folder is missing.
        TSafeFile f(dir + "/missing/x.jpg", TSafeFile::Access::Shared);
        FAIL() << "no exception";
    } catch (const EInOutError &e) {
        EXPECT_TRUE(e.message().contains(dir + "/missing/x.jpg")) << e.message().toStdString();
    }
}

TEST(ArrivingBytes, TheReaderTakesWhatIsThereAndWaitsForTheRest)
{
    // The mutex and the step counter let the reader release the producer one four-byte chunk at a
    // time, so each waitBeyond meets a known amount.
    std::mutex m;
    std::condition_variable cv;
    int step = 0; // the reader lets the producer go on step by step
    // Room for exactly ten bytes, and the producer publishes all of them.
    TArrivingBytes bytes(10);
    bytes.start([&](TArrivingBytes &b) {
        for (int i = 0; i < 10; i += 4) {
            std::unique_lock l(m);
            // Chunk k waits until step > k: the first ++step releases bytes 0 to 3, the second
            // bytes 4 to 7, the third the last two.
            cv.wait(l, [&] { return step > i / 4; });
            for (int k = i; k < std::min(10, i + 4); ++k)
                b.data()[k] = char('a' + k);
            // publish takes the total so far, not the chunk size: 4, then 8, then 10.
            b.publish(std::min(10, i + 4));
        }
    });
    qsizetype have = 0;
    for (const qsizetype expect : {4, 8, 10}) {
        {
            std::lock_guard l(m);
            ++step;
        }
        cv.notify_all();
        // Blocks until more than have bytes are published, then returns the new total; the first
        // round goes from 0 to 4.
        have = bytes.waitBeyond(have);
        EXPECT_EQ(have, expect);
        EXPECT_EQ(QByteArray(bytes.constData(), have), QByteArray("abcdefghij").left(have));
    }
    // With all ten bytes published and the producer finished, takeAll gives the whole buffer.
    EXPECT_EQ(bytes.takeAll(), "abcdefghij");

    // A producer that fails, or ends short: the reader is not left waiting, and the whole throws.
    TArrivingBytes failing(8);
    failing.start([](TArrivingBytes &b) {
        b.publish(3);
        throw EInOutError(QStringLiteral("read error"));
    });
    // Asking for more than 3 returns 3 instead of blocking, because the producer has ended.
    EXPECT_EQ(failing.waitBeyond(3), 3);
    // The producer's exception comes out of takeAll.
    EXPECT_THROW(failing.takeAll(), EInOutError);
    TArrivingBytes shortOne(8);
    shortOne.start([](TArrivingBytes &b) { b.publish(5); });
    // A normal end after only five of eight bytes still counts as a failure.
    EXPECT_THROW(shortOne.takeAll(), EInOutError);

    // A reader that leaves stops the producer.
    TArrivingBytes endless(1 << 20);
    endless.start([](TArrivingBytes &b) {
        while (!b.stopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // stop sets the flag the producer polls; after that, takeAll throws because the buffer is
    // unfinished.
    endless.stop();
    EXPECT_THROW(endless.takeAll(), EInOutError);
}

TEST(Exceptions, AGuardedSignalHandlerReportsWhatItThrows)
{
    QStringList reported;
    // Reports are collected in the list so each case can check what was said.
    SetErrorReporter([&](const QString &m) { reported.append(m); });
    // EAbort is silent. bad_alloc and a thrown int get fixed messages. Other standard exceptions
    // give their own text, and a handler that returns normally reports nothing.
    const struct {
        std::function<void()> fail;
        const char *said; // nullptr: nothing said
    } cases[] = {
        {[] { throw EInOutError(QStringLiteral("書けません")); }, "書けません"},
        {[] { throw EAbort(); }, nullptr},
        {[] { throw std::bad_alloc(); }, "メモリが不足しています"},
        {[] { throw std::runtime_error("plain"); }, "plain"},
        {[] { throw 42; }, "不明なｴﾗｰが発生しました"},
        {[] {}, nullptr},
    };
    for (const auto &c : cases) {
        reported.clear();
        QObject sender;
        // Guarded wraps the handler for connect; the emission inside setObjectName must not let an
        // exception through.
        QObject::connect(&sender, &QObject::objectNameChanged, &sender, Guarded([&] { c.fail(); }));
        EXPECT_NO_THROW(sender.setObjectName(QStringLiteral("x")));
        EXPECT_EQ(reported, c.said ? QStringList{QString::fromUtf8(c.said)} : QStringList());
    }
    // A handler that takes the signal's arguments gets them.
    QObject sender;
    QString seen;
    // Guarded also passes on the signal's arguments when the wrapped handler takes them.
    QObject::connect(&sender, &QObject::objectNameChanged, &sender, Guarded([&](const QString &name) { seen = name; }));
    sender.setObjectName(QStringLiteral("名前"));
    EXPECT_EQ(seen, QStringLiteral("名前"));
    // Clears the reporter so later reports do not reach this test's list once it is gone.
    SetErrorReporter(nullptr);
}
