/*
 * Moves real files with MoveToTrash and checks the trash records a file manager reads, using a
 * fixture that gives each test a throwaway home and working folder. The fixture points
 * XDG_DATA_HOME at a folder that is not yet there, so every move into the home trash must first
 * build Trash/files and Trash/info under it. After each move, the record helper reads the
 * .trashinfo file back as key=value pairs. The tests cover destination names and clashes, failure
 * without leftovers, the per-user trash at another file system's top, and how TrashInfoPath
 * percent-encodes a path.
 */
#include "Trash.h"
#include "Exceptions.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

namespace {

// Creates or truncates path and writes data to it. ASSERT_TRUE inside a void helper returns only
// from the helper, so a failed open shows as a failure but the calling test goes on.
void touch(const QString &path, const QByteArray &data = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// The record's values as a file manager reads them.
QMap<QString, QString> record(const QString &infoFile)
{
    QMap<QString, QString> out;
    // Splits on newlines, so a trailing newline leaves an empty last line, which the loop below
    // passes over.
    const QList<QByteArray> lines = readFile(infoFile).split('\n');
    // The record must open with its group header before any key.
    EXPECT_EQ(lines.value(0), "[Trash Info]");
    for (const QByteArray &l : lines) {
        // Only lines with '=' after at least one character count, so the header and empty lines
        // add nothing. The value keeps everything after the first '=': "Path=/a=b" gives Path ->
        // "/a=b".
        const qsizetype eq = l.indexOf('=');
        if (eq > 0)
            out.insert(QString::fromLatin1(l.left(eq)), QString::fromLatin1(l.mid(eq + 1)));
    }
    return out;
}

// A home whose data folder does not exist yet.
class Trash : public ::testing::Test {
protected:
    // Members initialise in declaration order, so home must come before data and data before
    // dataEnv, which reads it.
    QString home = freshDir(), data = home + "/share";
    ScopedEnv dataEnv{"XDG_DATA_HOME", QFile::encodeName(data)};
    QString dir = freshDir();
};

} // namespace

TEST_F(Trash, AFileGoesToTheHomeTrashWithARecordAFileManagerReads)
{
    // A name with non-ASCII characters and a space, so the record's Path must encode both.
    const QString victim = dir + "/画像 1.jpg";
    touch(victim, "picture");
    const QString inTrash = MoveToTrash(victim);
    EXPECT_EQ(inTrash, data + "/Trash/files/画像 1.jpg") << "the data folder is made, not the working folder used";
    EXPECT_FALSE(QFileInfo::exists(victim));
    EXPECT_EQ(readFile(inTrash), "picture");
    const auto values = record(data + "/Trash/info/画像 1.jpg.trashinfo");
    // The UTF-8 bytes of the name and the space must appear percent-encoded, and decoding the
    // whole value must give back the original path.
    EXPECT_TRUE(values.value("Path").contains("%E7%94%BB%E5%83%8F%201.jpg")) << values.value("Path").toStdString();
    EXPECT_EQ(QUrl::fromPercentEncoding(values.value("Path").toLatin1()), victim);
    EXPECT_TRUE(QDateTime::fromString(values.value("DeletionDate"), Qt::ISODate).isValid());
    // The trash folder must not be readable by group or others.
    EXPECT_EQ(QFileInfo(data + "/Trash").permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // The same name again takes a name of its own; a folder goes as a whole.
    touch(victim, "second");
    // A second file with a taken name gets ".2" after its full name, extension included, and its
    // record is named to match.
    EXPECT_EQ(MoveToTrash(victim), data + "/Trash/files/画像 1.jpg.2");
    EXPECT_TRUE(QFileInfo::exists(data + "/Trash/info/画像 1.jpg.2.trashinfo"));
    QDir().mkpath(dir + "/folder/inner");
    EXPECT_EQ(MoveToTrash(dir + "/folder"), data + "/Trash/files/folder");
    EXPECT_TRUE(QFileInfo::exists(data + "/Trash/files/folder/inner"));
}

TEST_F(Trash, AFailureLeavesTheFileAndNoRecord)
{
    // A source that does not exist is an error, not a silent no-op.
    EXPECT_THROW(MoveToTrash(dir + "/missing.jpg"), EInOutError);
    const QString victim = dir + "/a.jpg";
    touch(victim);
    // The trash's files folder is a file: nothing can go there.
    QDir().mkpath(data + "/Trash/info");
    // A plain file where the files folder belongs makes the move fail after the info folder
    // already exists, so the last check shows no record was left behind.
    touch(data + "/Trash/files");
    try {
        MoveToTrash(victim);
        FAIL() << "moved into a file";
    } catch (const EInOutError &e) {
        EXPECT_TRUE(e.message().contains(victim)) << e.what();
    }
    EXPECT_TRUE(QFileInfo::exists(victim));
    EXPECT_TRUE(QDir(data + "/Trash/info").isEmpty());
}

TEST_F(Trash, AnotherFileSystemHasATrashOfItsOwnAtItsTop)
{
    // /dev/shm is a file system of its own on most machines.
    struct stat shm, tmp;
    // Skips unless /dev/shm exists, lies on a different device (st_dev) from the working folder,
    // and is writable.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(dir).constData(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no other writable file system";
    // The top-level trash of another file system is named after the user's numeric id.
    const QString top = QStringLiteral("/dev/shm/.Trash-%1").arg(::getuid());
    // Remembers whether that trash was already there, so cleanup removes only what this test made.
    const bool hadTrash = QFileInfo::exists(top);
    // The process id in the name keeps parallel runs from using the same file.
    const QString victim = QStringLiteral("/dev/shm/pictlane-test-%1.jpg").arg(::getpid());
    touch(victim);
    const QString inTrash = MoveToTrash(victim);
    EXPECT_TRUE(inTrash.startsWith(top + "/files/")) << inTrash.toStdString();
    const QString name = QFileInfo(inTrash).fileName();
    const auto values = record(top + "/info/" + name + ".trashinfo");
    EXPECT_EQ(values.value("Path"), QFileInfo(victim).fileName()) << "relative to the file system's top";
    EXPECT_FALSE(QFileInfo::exists(victim));
    // Cleans up the moved file and its record whatever the checks found.
    QFile::remove(inTrash);
    QFile::remove(top + "/info/" + name + ".trashinfo");
    if (!hadTrash)
        QDir(top).removeRecursively();
}

// Traced: space -> %20 and '%' -> %25; '~', '_', '-', '.' and '/' stay; newline -> %0A and '=' ->
// %3D, so a value can never end its line or start a new key.
TEST(TrashInfoPath, EncodesAllButUnreservedAndSlashes)
{
    EXPECT_EQ(TrashInfoPath("/home/u/a b%c.jpg"), "/home/u/a%20b%25c.jpg");
    EXPECT_EQ(TrashInfoPath("/x/\xe7\x94\xbb~_-.y"), "/x/%E7%94%BB~_-.y");
    EXPECT_EQ(TrashInfoPath("/n\nl=1"), "/n%0Al%3D1") << "a line break cannot end the record early";
}
