/*
 * Tests the archive layer that the viewer reads pictures through. TArchiveFile chooses a family
 * wrapper by a name's extension or by probing the file's contents, and each wrapper builds a
 * command line with TCmdOpt and runs it against a loaded library module. Helpers list entry names,
 * catch EArchiver messages, and extract one entry flat into a fresh folder, as the viewer does.
 * ModuleFolder points the module search at a chosen folder for one test and unloads every family
 * around it, so missing or partial libraries can be staged. The fixtures cover listing,
 * extraction, passwords, hostile names, damaged input and the creation of archives.
 */
#include "ARCHIVES.h"
#include "ARJ32.h"
#include "CAB32.h"
#include "LHA32.h"
#include "RAR32.h"
#include "TAR32.h"
#include "TestSupport.h"
#include "ZIP32.h"

#include "AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace testing_support;

namespace {

// The macro is a folder path given by the build, and the trailing slash lets names be appended
// directly.
const QString Fixtures = QStringLiteral(ARCHIVE_FIXTURES "/");

QString fixture(const char *name)
{
    return Fixtures + QLatin1String(name);
}

// Entry names of an archive, in the library's order.
QStringList listNames(const QString &archive)
{
    TArchiveFile file;
    file.setFileName(archive);
    QStringList names;
    if (!file.OpenArchive(0, 0))
        return names;
    ArcIndividualInfo info;
    for (int r = file.FindFirst(QStringLiteral("*.*"), info); r == 0; r = file.FindNext(info))
        names << QString::fromUtf8(info.szFileName);
    file.CloseArchive();
    return names;
}

// Returns the message of an EArchiver that f throws, or an empty string if it throws none. Other
// exceptions pass through.
QString message(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EArchiver &e) {
        return e.message();
    }
    return QString();
}

// Points the module search at a folder for one test, and unloads every family around it so
// that what a test loads does not leak into the next.
class ModuleFolder {
public:
    // The current folder list is saved before anything changes, so the destructor can put it back.
    explicit ModuleFolder(const QString &folder) : m_saved(ArchiverLibraryFolders())
    {
        unloadAll();
        ArchiverLibraryFolders() = QStringList{folder};
    }
    ~ModuleFolder()
    {
        unloadAll();
        ArchiverLibraryFolders() = m_saved;
    }
    // Unloading in both the constructor and the destructor makes a test's modules come from its
    // own folder and not leak into the next test.
    static void unloadAll()
    {
        for (TArcFamily *f : {&Lha32Family(), &Arj32Family(), &Cab32Family(), &Tar32Family(), &Rar32Family()})
            f->Unload();
        // ZIP has three separate libraries instead of one family object, so each is unloaded by
        // name.
        TZip32::Unzip32().Unload();
        TZip32::Lmzip32().Unload();
        TZip32::Zip32j().Unload();
    }

private:
    QStringList m_saved;
};

} // namespace

// Only the extension of the last path part counts, and case is ignored. .Z and .taz go to the gzip
// wrapper, while the comic and 7z extensions go through the TAR wrapper.
TEST(ArchiverType, ByExtension)
{
    const struct {
        const char *name;
        TArchiverType type;
    } cases[] = {{"a.lzh", atLha}, {"A.LZH", atLha}, {"a.zip", atZip},     {"a.cab", atCab}, {"a.arj", atArj},
                 {"a.tar", atTar}, {"a.tgz", atTgz}, {"a.tar.gz", atTgz},  {"a.Z", atTgz},   {"a.taz", atTgz},
                 {"a.rar", atRar}, {"a.jpg", atNone}, {"noext", atNone},   {"dir.lzh/file", atNone},
                 {"a.cbt", atTar}, {"a.7z", atTar},   {"a.CB7", atTar}};
    for (const auto &c : cases)
        EXPECT_EQ(GetArchiverType(QLatin1String(c.name)), c.type) << c.name;
}

TEST(ArchiverType, SelfExtractingProbes)
{
    // Both the LHA and the ZIP library open it: LHA, the later probe, wins.
    EXPECT_EQ(GetArchiverType(fixture("both.exe")), atLha);
    EXPECT_EQ(GetArchiverType(fixture("zip.exe")), atZip);
    const QString plain = freshDir() + QStringLiteral("/plain.exe");
    writeFile(plain, QByteArray(4096, 'M'));
    EXPECT_EQ(GetArchiverType(plain), atNone);
    // Without any module every probe fails quietly.
    ModuleFolder none(freshDir());
    EXPECT_EQ(GetArchiverType(fixture("both.exe")), atNone);
}

TEST(ArchiveFile, WrapperFollowsTheName)
{
    TArchiveFile file;
    EXPECT_EQ(file.ArchiverType(), atAutoDetect);
    EXPECT_TRUE(IsArcNul(file.FileName()));
    file.setFileName(QStringLiteral("x.zip"));
    TArchiver *zip = file.Archiver();
    ASSERT_NE(dynamic_cast<TZip32 *>(zip), nullptr);
    // An unknown extension changes nothing but the name.
    file.setFileName(QStringLiteral("x.dat"));
    EXPECT_EQ(file.Archiver(), zip);
    EXPECT_EQ(file.ArchiverType(), atZip);
    EXPECT_EQ(file.FileName(), QStringLiteral("x.dat"));
    // Auto-detect cannot be chosen by hand, and asking for it throws the unsupported-format
    // message.
    EXPECT_EQ(message([&] { file.setArchiverType(atAutoDetect); }),
              QStringLiteral("現在のバージョンではこの形式の書庫をサポートしていません。"));

    TArchiveFile fresh;
    fresh.setFileName(QStringLiteral("photo.jpg"));
    EXPECT_EQ(fresh.Archiver(), nullptr);
    // Without a wrapper, opening and extracting both throw the message that the format cannot be
    // determined.
    EXPECT_EQ(message([&] { fresh.OpenArchive(0, 0); }), QStringLiteral("書庫の形式を判別できません。"));
    EXPECT_EQ(message([&] { fresh.Extract(0, QStringLiteral("/tmp/"), nullptr); }),
              QStringLiteral("書庫の形式を判別できません。"));

    fresh.setOutputSize(8);
    EXPECT_EQ(fresh.OutputSize(), 8);
    EXPECT_EQ(fresh.OutputBuff(), QString());
}

// Each switch is appended with a leading space, and what each one adds is set by the table below
// it. A -1 number and an ArcNul value add nothing, while an empty QString still adds the bare
// quoted switch. A folder gets exactly one trailing slash, and each file pattern gets its own
// quoted switch.
TEST(CmdOpt, Appends)
{
    const struct {
        std::function<void(TCmdOpt &)> op;
        const char *text;
    } cases[] = {
        {[](TCmdOpt &o) { o.AddNumber(QStringLiteral("n"), 0); }, " -n0"},
        {[](TCmdOpt &o) { o.AddNumber(QStringLiteral("n"), -1); }, ""},
        {[](TCmdOpt &o) { o.AddQuoted(QStringLiteral("jo"), QString()); }, " \"-jo\""},
        {[](TCmdOpt &o) { o.AddQuoted(QStringLiteral("jo"), ArcNul); }, ""},
        {[](TCmdOpt &o) { o.AddQuoted(QString(), QStringLiteral("a b")); }, " \"a b\""},
        {[](TCmdOpt &o) { o.AddDir(QString(), QStringLiteral("/tmp")); }, " \"/tmp/\""},
        {[](TCmdOpt &o) { o.AddDir(QString(), QStringLiteral("/tmp/")); }, " \"/tmp/\""},
        {[](TCmdOpt &o) { o.AddDir(QString(), QString()); }, ""},
        {[](TCmdOpt &o) { o.AddDir(QStringLiteral("w"), ArcNul); }, ""},
        {[](TCmdOpt &o) { o.AddText(QString()); }, " "},
        {[](TCmdOpt &o) { o.AddFiles(QStringLiteral("jx"), {QStringLiteral("*.bak"), QStringLiteral("*.tmp")}); },
         " \"-jx*.bak\" \"-jx*.tmp\""},
    };
    for (const auto &c : cases) {
        TCmdOpt opt;
        c.op(opt);
        EXPECT_EQ(opt.Text, QString::fromUtf8(c.text));
    }
}

TEST(Wrappers, LhaBuilderUsesEverySwitch)
{
    TArchiverOptions o;
    o.a = 1;
    o.w = QStringLiteral("/work");
    o.jo = QStringLiteral("20240102");
    o.jx = QStringList{QStringLiteral("*.bak")};
    o.gw = 3;
    o.UserOptions = QStringLiteral("-extra");
    o.UserFileList = QStringLiteral("more");
    const QStringList files{QStringLiteral("f")};
    // The order is fixed: -+, the options, the user's switches, the quoted archive, the folder
    // with its slash, the files, and last the user's file list unquoted.
    EXPECT_EQ(TLha32::Build(QStringLiteral("A"), &files, QStringLiteral("T"), o).Text,
              QStringLiteral(" -+ -a1 \"-w/work/\" \"-jo20240102\" \"-jx*.bak\" -gw3 -extra \"A\" \"T/\" \"f\" more"));
    TArchiverOptions zip;
    zip.jo = QStringLiteral("20240102");
    zip.x = 0;
    zip.jm = 9;
    // The ZIP library takes the date as month, day, year, so 20240102 becomes 01022024. x=0 gives
    // -j and jm=9 gives -#9. Empty slots leave their spaces: two before the archive and one at the
    // end, where no folder was given.
    EXPECT_EQ(TZip32::BuildZip32j(QStringLiteral("A"), nullptr, QString(), zip).Text,
              QStringLiteral(" -j -#9 \"-jo01022024\"  \"A\" "));
}

// Extracts entry of archive into a fresh folder the way the viewer does; returns the folder.
static QString extractLikeTheViewer(TArchiveFile &file, const QString &archive, const QString &entry, int32_t &result)
{
    // The folder ends in a slash because the wrappers append entry names to it directly.
    const QString folder = freshDir() + QLatin1Char('/');
    file.setFileName(archive);
    // x=0 extracts flat, without stored folders, which is why the checks look for the entry's last
    // name only.
    file.Options().x = 0;
    file.Options().n = 0;
    const QStringList files{entry};
    result = file.Extract(0, folder, &files);
    return folder;
}

TEST(Wrappers, ViewerExtractionCommandLines)
{
    const struct {
        const char *archive;
        const char *entry;
        const char *line; // A, T and E stand for the archive, the folder and the entry
        const char *flat;
    } cases[] = {
        {"view.lzh", "sub/c.png", "x -+ -n0 -x0  \"A\" \"T\" \"E\" ", "c.png"},
        {"view.arj", "sub/c.png", "x -+ -n0 -x0  \"A\" \"T\" \"E\" ", "c.png"},
        {"view.zip", "sub/c.png", "-x -j  \"A\" \"T\" \"E\" ", "c.png"},
        {"view.cab", "sub/c.png", "-x -j  \"A\" \"T\" \"E\" ", "c.png"},
        {"view.rar", "testdir/test.txt", "-e -u  \"A\" \"T\" \"E\" ", "test.txt"},
        {"view.tar", "sub/c.png", "x --use-directory=0  -f \"A\" -o \"T\" \"E\" ", "c.png"},
        {"view.tgz", "sub/c.png", "x --use-directory=0 -z  -f \"A\" -o \"T\" \"E\" ", "c.png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.archive);
        TArchiveFile file;
        int32_t result = -1;
        const QString archive = fixture(c.archive);
        const QString folder = extractLikeTheViewer(file, archive, QString::fromUtf8(c.entry), result);
        QString expected = QString::fromUtf8(c.line);
        // The wrapper passes the archive as an absolute path, so the placeholder is replaced with
        // one.
        expected.replace(QLatin1String("\"A\""), QLatin1Char('"') + QFileInfo(archive).absoluteFilePath() + QLatin1Char('"'));
        expected.replace(QLatin1String("\"T\""), QLatin1Char('"') + folder + QLatin1Char('"'));
        expected.replace(QLatin1String("\"E\""), QLatin1Char('"') + QString::fromUtf8(c.entry) + QLatin1Char('"'));
        EXPECT_EQ(file.LastCommandLine(), expected);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(QFileInfo(folder + QLatin1String(c.flat)).isFile());
        // Exactly one thing is in the folder: no stored subfolder and no temporary files are left.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1)
            << "only the entry, flat, and no leftovers";
    }
    // Kept folders when x is not 0: RAR then uses -x.
    TArchiveFile rar;
    rar.setFileName(fixture("view.rar"));
    const QString folder = freshDir() + QLatin1Char('/');
    const QStringList files{QStringLiteral("testdir/test.txt")};
    EXPECT_EQ(rar.Extract(0, folder, &files), 0);
    EXPECT_TRUE(rar.LastCommandLine().startsWith(QLatin1String("-x -u ")));
    EXPECT_TRUE(QFileInfo(folder + QLatin1String("testdir/test.txt")).isFile());
}

TEST(Wrappers, ANameWithAQuoteIsRefusedByEveryFamily)
{
    for (const char *name : {"view.lzh", "view.arj", "view.zip", "view.cab", "view.rar", "view.tar", "view.tgz"}) {
        SCOPED_TRACE(name);
        const QString outside = freshDir(), folder = freshDir() + QLatin1Char('/');
        // What the quote would do unrefused: end the name and pass "-o" with a folder of its own.
        const QString entry = QStringLiteral("sub/c.png\" -o \"") + outside + QLatin1Char('/');
        const QStringList files{entry};
        TArchiveFile file;
        file.setFileName(fixture(name));
        file.Options().x = 0;
        try {
            file.Extract(0, folder, &files);
            ADD_FAILURE() << "extracted";
        } catch (const EArchiver &e) {
            EXPECT_TRUE(e.message().contains(entry)) << e.message().toStdString();
        }
        EXPECT_TRUE(QDir(outside).isEmpty());
        EXPECT_TRUE(QDir(folder).isEmpty());
    }
    // The archive's own name too.
    const QString odd = freshDir() + QStringLiteral("/a\"b.tar");
    ASSERT_TRUE(QFile::copy(fixture("view.tar"), odd));
    TArchiveFile file;
    file.setFileName(odd);
    const QStringList files{QStringLiteral("a.jpg")};
    EXPECT_THROW(file.Extract(0, freshDir() + QLatin1Char('/'), &files), EArchiver);
}

TEST(Wrappers, ExtractedBytesMatchTheArchive)
{
    // The tools made these from the same a.jpg; every back end must give it back unchanged.
    QByteArray reference;
    // The first back end's bytes become the reference, so all of them must agree with each other.
    for (const char *name : {"view.lzh", "view.arj", "view.zip", "view.cab", "view.tar", "view.tgz", "view.7z"}) {
        SCOPED_TRACE(name);
        TArchiveFile file;
        int32_t result = -1;
        const QString folder = extractLikeTheViewer(file, fixture(name), QStringLiteral("a.jpg"), result);
        ASSERT_EQ(result, 0);
        const QByteArray bytes = readFile(folder + QStringLiteral("a.jpg"));
        // FF D8 is the JPEG start marker, a first check before the full comparison.
        ASSERT_EQ(bytes.left(2), QByteArray("\xFF\xD8", 2));
        if (reference.isEmpty())
            reference = bytes;
        EXPECT_EQ(bytes, reference);
    }
}

TEST(Wrappers, ListingsOfRealArchives)
{
    const QStringList three{QStringLiteral("a.jpg"), QStringLiteral("b.txt"), QStringLiteral("sub/c.png")};
    for (const char *name : {"view.zip", "view.cab", "view.tar", "view.tgz", "view.arj", "view.7z"})
        EXPECT_EQ(listNames(fixture(name)), three) << name;
    // A comic TAR and a 7-Zip comic by their comic names.
    const QString comics = freshDir();
    QFile::copy(fixture("view.tar"), comics + "/pages.cbt");
    QFile::copy(fixture("view.7z"), comics + "/pages.cb7");
    EXPECT_EQ(listNames(comics + "/pages.cbt"), three);
    EXPECT_EQ(listNames(comics + "/pages.cb7"), three);
    // Shift-JIS names come out as Japanese; a nested archive is an entry like any other.
    EXPECT_EQ(listNames(fixture("view.lzh")),
              (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.txt"), QStringLiteral("sub/c.png"),
                           QStringLiteral("日本語.jpg"), QStringLiteral("inner.lzh")}));
    // A name's second Shift-JIS byte may be the code of "\\" (表, ソ): part of the name, not a
    // folder; and an MS-DOS archiver's names keep their case.
    for (const char *lzh : {"sjis-level0.lzh", "sjis-level1.lzh", "sjis-level2.lzh"})
        EXPECT_EQ(listNames(fixture(lzh)), (QStringList{QStringLiteral("表紙.jpg"), QStringLiteral("写真集/ソフト.txt"),
                                                        QStringLiteral("GPL2")}))
            << lzh;
    // Folders and links are not entries to open.
    EXPECT_EQ(listNames(fixture("view.rar")), (QStringList{QStringLiteral("test.txt"), QStringLiteral("testdir/test.txt")}));
    // Not an archive of the family: no handle, an empty list.
    EXPECT_TRUE(listNames(fixture("view.zip")).size() == 3);
    const QString fake = freshDir() + QStringLiteral("/fake.lzh");
    writeFile(fake, QByteArray("this is no archive at all"));
    EXPECT_TRUE(listNames(fake).isEmpty());
}

// LZH from other platforms' archivers, and Shift-JIS names whose second byte is a backslash:
// every entry listed and taken out whole (its CRC-16 checked on the way).
TEST(Wrappers, LzhOfEveryPlatformListsAndExtracts)
{
    const QString shared = QStringLiteral(SHARED_FIXTURES "/");
    const struct {
        const char *archive;
        QStringList names;
        QList<qint64> sizes;
    } cases[] = {
        {"lhasa/lha_amiga_122_level2.lzh", {"subdir/subdir2/hello.txt"}, {12}},
        {"lhasa/lha_x68k_213_h2_subdir.lzh", {"subdir/subdir2/HELLO.TXT"}, {12}},
        {"lhasa/lharc_atari_313a_h2_lz5.lzh", {"GPL2"}, {18092}}, // an MS-DOS name, as stored
        {"lhasa/morphos_lha_2717_h2_lh6.lzh", {"gpl-2"}, {18092}},
        {"libarchive/test_read_format_lha_filename_cp932.lzh", {"漢字.txt", "表.txt"}, {8, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.archive);
        const QString archive = shared + QString::fromUtf8(c.archive);
        ASSERT_TRUE(QFileInfo::exists(archive)) << "the shared fixtures sit beside the project";
        EXPECT_EQ(listNames(archive), c.names);
        for (qsizetype i = 0; i < c.names.size(); ++i) {
            TArchiveFile file;
            int32_t result = -1;
            const QString folder = extractLikeTheViewer(file, archive, c.names[i], result);
            EXPECT_EQ(result, 0) << c.names[i].toStdString();
            // Extraction is flat, so the file is found under the part after the last slash.
            EXPECT_EQ(QFileInfo(folder + c.names[i].section('/', -1)).size(), c.sizes[i]);
        }
    }
    // Cut short, the entry is damaged: said, and nothing is left behind.
    QByteArray cut = readFile(shared + "lhasa/lharc_atari_313a_h2_lz5.lzh");
    // Dropping 4000 bytes from the end keeps the header readable and listable but cuts the data,
    // so extraction must fail and remove its partial output.
    cut.chop(4000);
    const QString damaged = freshDir() + "/cut.lzh";
    writeFile(damaged, cut);
    EXPECT_EQ(listNames(damaged), QStringList{"GPL2"});
    TArchiveFile file;
    int32_t result = 0;
    const QString folder = extractLikeTheViewer(file, damaged, "GPL2", result);
    EXPECT_NE(result, 0);
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

// RAR through unar: a solid comic's second page (libarchive stopped after the first), a hard link
// with its target's bytes, and encrypted entries said as such.
TEST(Wrappers, RarOfEveryKindListsAndExtracts)
{
    const QString shared = QStringLiteral(SHARED_FIXTURES "/");
    const QString solid = shared + "rar-test-files/testfile.rar3.solid.cbr";
    ASSERT_TRUE(QFileInfo::exists(solid)) << "the shared fixtures sit beside the project";
    EXPECT_EQ(listNames(solid), (QStringList{"testfile.png", "testfile.jpg"}));
    {
        // One folder, as the viewer's private one: the second page comes from the one pass the
        // first made.
        const QString folder = freshDir() + "/";
        for (const char *page : {"testfile.jpg", "testfile.png"}) {
            SCOPED_TRACE(page);
            TArchiveFile file;
            file.setFileName(solid);
            file.Options().x = 0;
            file.Options().n = 0;
            const QStringList files{QString::fromUtf8(page)};
            EXPECT_EQ(file.Extract(0, folder, &files), 0);
            const QByteArray bytes = readFile(folder + page);
            // The two pages are 220 and 87 bytes long. The check on the first bytes tells whether
            // each is a JPEG or a PNG.
            EXPECT_EQ(bytes.size(), QByteArray(page).endsWith("jpg") ? 220 : 87);
            EXPECT_TRUE(bytes.startsWith("\xFF\xD8") || bytes.startsWith("\x89PNG")) << bytes.left(8).toHex().constData();
            // Each page is removed so that only the solid cache is left to count.
            QFile::remove(folder + page);
        }
        QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        ASSERT_EQ(left.size(), 1) << "the cache of the solid archive, nothing else";
        EXPECT_TRUE(left.first().startsWith(".solid-"));
        EXPECT_EQ(QDir(folder + left.first()).entryList(QDir::Files).size(), 2) << "both pages in one pass";
    }

    const QString links = shared + "libarchive/test_read_format_rar5_unicode.rar";
    // The symbolic link is left out of the list, while the hard link is listed and extracted with
    // its target's bytes.
    EXPECT_EQ(listNames(links), (QStringList{"👋🌎.txt", "Ⓗⓐⓡⓓ Ⓛⓘⓝⓚ.txt"})) << "a symbolic link has no bytes";
    TArchiveFile file;
    int32_t result = -1;
    QString folder = extractLikeTheViewer(file, links, "Ⓗⓐⓡⓓ Ⓛⓘⓝⓚ.txt", result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readFile(folder + "Ⓗⓐⓡⓓ Ⓛⓘⓝⓚ.txt"), "Hello, world!");

    const QString locked = shared + "libarchive/test_read_format_rar4_encrypted.rar";
    EXPECT_EQ(listNames(locked), (QStringList{"a.txt", "b.txt", "c.txt", "d.txt"}));
    // The same wrapper is reused, and setFileName and the options are set again on each call.
    folder = extractLikeTheViewer(file, locked, "b.txt", result);
    // A password error leaves the folder empty, and another entry of the same archive still
    // extracts.
    EXPECT_EQ(result, ARC_ERROR_PASSWORD);
    EXPECT_TRUE(QDir(folder).isEmpty());
    extractLikeTheViewer(file, locked, "c.txt", result);
    EXPECT_EQ(result, 0) << "an entry without a password in the same archive";
}

TEST(Wrappers, LockedZipOpensWithItsPassword)
{
    const struct {
        const char *archive, *entry, *password;
        int32_t result;
        const char *startsWith; // what the extracted file begins with, nullptr for nothing written
    } cases[] = {
        {"locked.zip", "a.jpg", "", ARC_ERROR_PASSWORD, nullptr},
        {"locked.zip", "a.jpg", "himitsu", ARC_ERROR_PASSWORD, nullptr},
        {"locked.zip", "a.jpg", "ひみつ", 0, "\xFF\xD8"}, // ZipCrypto, the password's UTF-8 bytes
        {"locked.zip", "b.txt", "", 0, "hello"},          // stored without one beside it
        {"locked.zip", "b.txt", "anything", 0, "hello"},
        {"locked-aes.cbz", "2.jpg", "", ARC_ERROR_PASSWORD, nullptr},
        {"locked-aes.cbz", "2.jpg", "Secret", ARC_ERROR_PASSWORD, nullptr},
        {"locked-aes.cbz", "2.jpg", "secret", 0, "\xFF\xD8"}, // AES-256
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + c.entry + " [" + c.password + "]");
        TArchiveFile file;
        file.Options().Password = QString::fromUtf8(c.password);
        int32_t result = -1;
        const QString folder = extractLikeTheViewer(file, fixture(c.archive), QString::fromUtf8(c.entry), result);
        EXPECT_EQ(result, c.result);
        // ZIP takes a password whether or not the entry needs one.
        EXPECT_TRUE(file.TakesPassword());
        const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        if (c.startsWith) {
            ASSERT_EQ(left, QStringList{QString::fromUtf8(c.entry)});
            EXPECT_TRUE(readFile(folder + c.entry).startsWith(c.startsWith));
        } else {
            EXPECT_TRUE(left.isEmpty()) << "a wrong password leaves no part of the entry";
        }
        // The password must not appear on the recorded command line, neither as written nor as
        // hex.
        if (*c.password) {
            EXPECT_FALSE(file.LastCommandLine().contains(QString::fromLatin1(QByteArray(c.password).toHex())));
            EXPECT_FALSE(file.LastCommandLine().contains(QString::fromUtf8(c.password)));
        }
    }
    // Families without a password switch say so rather than take one.
    TArchiveFile rar;
    rar.setFileName(QStringLiteral(SHARED_FIXTURES "/libarchive/test_read_format_rar4_encrypted.rar"));
    // RAR has no password switch here, so the wrapper reports that it takes none.
    EXPECT_FALSE(rar.TakesPassword());
}

TEST(Wrappers, ArchivesWithEncryptedNamesAreKnown)
{
    const QString dir = freshDir() + "/";
    auto write = [&](const char *name, const QByteArray &bytes) {
        QFile f(dir + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir + name;
    };
    // These are the RAR 4 and RAR 5 signatures. The header bytes added after them are the ones the
    // comment below describes.
    const QByteArray rar4 = QByteArray("Rar!\x1a\x07\x00", 7);
    const QByteArray rar5 = QByteArray("Rar!\x1a\x07\x01\x00", 8);
    const struct {
        QString path;
        bool encrypted;
    } cases[] = {
        {fixture("names-locked.7z"), true},
        {fixture("view.7z"), false},
        {fixture("locked.zip"), false}, // names in the clear
        {QStringLiteral(SHARED_FIXTURES "/libarchive/test_read_format_rar4_encrypted.rar"), false},
        {fixture("view.rar"), false},
        {QStringLiteral(SHARED_FIXTURES "/libarchive/test_read_format_rar5_compressed.rar"), false},
        // Main header flag 0x0080 (RAR 4); an encryption header first (RAR 5).
        {write("hp4.rar", rar4 + QByteArray("\x00\x00\x73\x80\x00\x0d\x00\0\0\0\0\0\0", 13)), true},
        {write("p4.rar", rar4 + QByteArray("\x00\x00\x73\x00\x00\x0d\x00\0\0\0\0\0\0", 13)), false},
        {write("hp5.rar", rar5 + QByteArray("\x11\x22\x33\x44\x21\x04\x00\x00", 8)), true},
        {write("short.rar", rar4.left(7)), false},
        {write("short.7z", QByteArray("7z\xBC\xAF\x27\x1C", 6)), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ArchiveNamesEncrypted(c.path), c.encrypted) << c.path.toStdString();
}

TEST(Wrappers, JapaneseNameExtracts)
{
    TArchiveFile file;
    int32_t result = -1;
    const QString folder = extractLikeTheViewer(file, fixture("view.lzh"), QStringLiteral("日本語.jpg"), result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("日本語.jpg")).isFile());

    // A name whose second Shift-JIS byte is that of "\\" comes out under that name.
    for (const char *lzh : {"sjis-level0.lzh", "sjis-level1.lzh", "sjis-level2.lzh"}) {
        SCOPED_TRACE(lzh);
        TArchiveFile other;
        const QString out = extractLikeTheViewer(other, fixture(lzh), QStringLiteral("写真集/ソフト.txt"), result);
        // The backslash byte inside the Japanese name must not split it into folders.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(readFile(out + QStringLiteral("ソフト.txt")), "soft\n");
    }
}

TEST(Wrappers, DamagedArchiveListsWhatItCan)
{
    const QStringList names = listNames(fixture("truncated.tar"));
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.first(), QStringLiteral("a.jpg"));
    TArchiveFile file;
    int32_t result = 0;
    const QString folder = extractLikeTheViewer(file, fixture("truncated.tar"), QStringLiteral("sub/c.png"), result);
    // A truncated entry fails, and neither it nor any part of it stays in the folder.
    EXPECT_NE(result, 0);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("c.png")));
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // A missing entry is no success either.
    extractLikeTheViewer(file, fixture("view.zip"), QStringLiteral("none.jpg"), result);
    EXPECT_NE(result, 0);
}

TEST(Wrappers, HostileNamesStayInside)
{
    // Names that would leave the folder are refused and reported, the rest land inside.
    const struct {
        const char *name;
        bool refuses;
    } archives[] = {{"evil.lzh", true}, {"evil.zip", true}, {"evil.tar", true}};
    for (const auto &a : archives) {
        SCOPED_TRACE(a.name);
        const QString outer = freshDir();
        const QString folder = outer + QStringLiteral("/dest/");
        QDir().mkpath(folder);
        TArchiveFile file;
        file.setFileName(fixture(a.name));
        // All entries, stored folders kept: the dangerous case.
        const int32_t result = file.Extract(0, folder, nullptr);
        EXPECT_EQ(result != 0, a.refuses) << "refusals are reported";
        EXPECT_TRUE(QFileInfo(folder + QStringLiteral("ok.txt")).isFile());
        // Nothing may be created beside dest in its parent folder.
        EXPECT_EQ(QDir(outer).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("dest")});
        // An archived link must not be made as a symbolic link inside.
        EXPECT_FALSE(QFileInfo(folder + QStringLiteral("link")).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/planted.txt")));
    }
    // Flat, the same names land inside under their last part.
    TArchiveFile file;
    int32_t result = -1;
    // Flat extraction drops the ../ parts, so the same entry succeeds inside the folder.
    const QString folder = extractLikeTheViewer(file, fixture("evil.zip"), QStringLiteral("../../evil.txt"), result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("evil.txt")).isFile());
}

TEST(Modules, MissingLibraryMessages)
{
    // With an empty module folder, making any wrapper throws. Each family names the library it
    // needs.
    ModuleFolder empty(freshDir());
    const struct {
        std::function<void()> create;
        const char *message;
    } cases[] = {
        {[] { TLha32 w; }, "この機能の使用には UNLHA32.DLL が 必要です。"},
        {[] { TArj32 w; }, "この機能の使用には UNARJ32J.DLL が 必要です。"},
        {[] { TCab32 w; }, "CAB 形式書庫を扱うには CAB32.DLL が 必要です。"},
        {[] { TTar32 w; }, "この機能の使用には tar32.dll が 必要です。"},
        {[] { TTgz32 w; }, "この機能の使用には tar32.dll が 必要です。"},
        {[] { TRar32 w; }, "この機能の使用には UNRAR32.DLL が 必要です。"},
        {[] { TZip32 w; }, "ZIP 形式書庫を解凍するには UNZIP32.DLL が、作成するには ZIP32J.DLL が必要です。"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(message(c.create), QString::fromUtf8(c.message));
    // The wrapper and type stay when the new one cannot be made.
    TArchiveFile file;
    // A failed switch to a new wrapper keeps the old one, so the file is left as if never named.
    EXPECT_EQ(message([&] { file.setFileName(QStringLiteral("a.lzh")); }),
              QStringLiteral("この機能の使用には UNLHA32.DLL が 必要です。"));
    EXPECT_EQ(file.ArchiverType(), atAutoDetect);
    EXPECT_TRUE(IsArcNul(file.FileName()));
}

TEST(Modules, MissingEntryNamesModuleAndEntry)
{
    // A module of the right name without the entry.
    const QString dir = freshDir();
    // The ZIP library is copied under the LHA library's name, so loading succeeds but the entry
    // point is missing.
    ASSERT_TRUE(QFile::copy(ProgramFolder() + QStringLiteral("zip32j.so"), dir + QStringLiteral("/unlha32.so")));
    ModuleFolder folder(dir);
    // Construction only loads the module. The entry is looked up when a command runs, and it is
    // that lookup that throws.
    TLha32 lha; // loading alone needs no entry
    QString out;
    EXPECT_EQ(message([&] { lha.Extract(0, QStringLiteral("a.lzh"), out, nullptr, QString(), TArchiverOptions()); }),
              dir + QStringLiteral("/unlha32.so に Unlha のエントリが見つかりません。"));
}

TEST(Modules, ZipLibrarySelection)
{
    const QString a = fixture("view.zip");
    // Each scope gets a folder holding just the one module named.
    auto only = [](const char *module) {
        const QString dir = freshDir();
        QFile::copy(ProgramFolder() + QLatin1String(module), dir + QLatin1Char('/') + QLatin1String(module));
        return dir;
    };
    {
        ModuleFolder f(only("unzip32.so"));
        EXPECT_EQ(listNames(a).size(), 3);
        TArchiveFile file;
        int32_t result = -1;
        extractLikeTheViewer(file, a, QStringLiteral("b.txt"), result);
        EXPECT_EQ(result, 0);
        // Creation needs the other libraries.
        TZip32 zip;
        QString out;
        // Reading works with one library, but changing an archive needs one of the two writing
        // libraries.
        EXPECT_EQ(message([&] { zip.Delete(0, a, out, nullptr, QString(), TArchiverOptions()); }),
                  QStringLiteral("ZIP 形式書庫の作成には ZIP32J.DLL または LMZIP32.DLL が必要です。"));
    }
    {
        ModuleFolder f(only("lmzip32.so")); // its names are spelt with a lower-case z
        EXPECT_EQ(listNames(a).size(), 3);
        TArchiveFile file;
        int32_t result = -1;
        extractLikeTheViewer(file, a, QStringLiteral("b.txt"), result);
        EXPECT_EQ(result, 0);
    }
    {
        ModuleFolder f(only("zip32j.so"));
        // The writing library alone is not enough to make a ZIP wrapper at all.
        EXPECT_EQ(message([] { TZip32 z; }),
                  QStringLiteral("ZIP 形式書庫を扱うには UNZIP32.DLL または LMZIP32.DLL が 必要です。"));
    }
}

// A folder with two files to archive: one.txt and pics/two.bin.
static QString sourceFolder()
{
    // The base folder ends with a slash, because relative names are joined to it directly.
    const QString dir = freshDir() + QLatin1Char('/');
    QDir().mkpath(dir + QStringLiteral("pics"));
    writeFile(dir + QStringLiteral("one.txt"), QByteArray("one\n"));
    writeFile(dir + QStringLiteral("pics/two.bin"), QByteArray(5000, '2'));
    return dir;
}

TEST(Modules, CreatingArchives)
{
    const QString src = sourceFolder();
    const QString out = freshDir() + QLatin1Char('/');
    QString output;
    // Adding the pics folder brings in its file, so the listing has both.
    const QStringList files{QStringLiteral("one.txt"), QStringLiteral("pics")};
    const QStringList both{QStringLiteral("one.txt"), QStringLiteral("pics/two.bin")};

    TTgz32 tgz;
    EXPECT_EQ(tgz.Add(0, out + QStringLiteral("new.tgz"), output, &files, src, TArchiverOptions()), 0);
    EXPECT_TRUE(tgz.CommandLine.startsWith(QLatin1String("c -z ")));
    EXPECT_EQ(listNames(out + QStringLiteral("new.tgz")), both);
    // 1F 8B is the gzip signature, which proves -z compressed the TAR.
    EXPECT_EQ(readFile(out + QStringLiteral("new.tgz")).left(2), QByteArray("\x1f\x8b"));

    TZip32 zip;
    const QString zipPath = out + QStringLiteral("new.zip");
    const QStringList first{QStringLiteral("one.txt")}, second{QStringLiteral("pics/two.bin")};
    EXPECT_EQ(zip.Add(0, zipPath, output, &first, src, TArchiverOptions()), 0);
    // A second add to an existing archive keeps the first file.
    EXPECT_EQ(zip.Add(0, zipPath, output, &second, src, TArchiverOptions()), 0); // the first stays
    EXPECT_EQ(listNames(zipPath), both);
    EXPECT_EQ(zip.Delete(0, zipPath, output, &first, QString(), TArchiverOptions()), 0);
    EXPECT_EQ(listNames(zipPath), QStringList{QStringLiteral("pics/two.bin")});

    // Failures leave the archive as it was and nothing beside it.
    const QByteArray before = readFile(zipPath);
    const QStringList missing{QStringLiteral("nowhere.txt")};
    EXPECT_NE(zip.Add(0, zipPath, output, &missing, src, TArchiverOptions()), 0);
    EXPECT_NE(zip.Delete(0, zipPath, output, &missing, QString(), TArchiverOptions()), 0);
    EXPECT_EQ(readFile(zipPath), before);
    // Hidden files count too, so a leftover temporary file would show here.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), (QStringList{QStringLiteral("new.tgz"), QStringLiteral("new.zip")}));

    // A new archive's permissions are the usual ones less the umask; a replaced one keeps its own.
    const mode_t mask = umask(027);
    const QString fresh = out + QStringLiteral("masked.zip");
    EXPECT_EQ(zip.Add(0, fresh, output, &first, src, TArchiverOptions()), 0);
    umask(mask);
    EXPECT_EQ(QFileInfo(fresh).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
    // The existing archive is given 0644 by hand, and a replacing write must keep exactly that.
    ASSERT_TRUE(QFile::setPermissions(zipPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                                   QFile::WriteUser | QFile::ReadOther));
    EXPECT_EQ(zip.Add(0, zipPath, output, &first, src, TArchiverOptions()), 0);
    EXPECT_EQ(QFileInfo(zipPath).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser | QFile::ReadOther);
    QFile::remove(fresh);

    // The three formats libarchive cannot write say so.
    TCab32 cab;
    EXPECT_NE(cab.Add(0, out + QStringLiteral("x.cab"), output, &files, src, TArchiverOptions()), 0);
    TLha32 lha;
    EXPECT_NE(lha.Add(0, out + QStringLiteral("x.lzh"), output, &files, src, TArchiverOptions()), 0);
    // A failed creation leaves no file behind.
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("x.cab")) || QFileInfo::exists(out + QStringLiteral("x.lzh")));
}

TEST(Modules, SecondZipLibraryMakesArchivesAnew)
{
    // With only the second ZIP library, adding makes the archive anew from the listed files;
    // the old one is set aside and comes back when that fails.
    const QString src = sourceFolder();
    const QString zipPath = freshDir() + QStringLiteral("/keep.zip");
    QFile::copy(fixture("view.zip"), zipPath);
    const QString lmOnly = freshDir();
    QFile::copy(ProgramFolder() + QStringLiteral("lmzip32.so"), lmOnly + QStringLiteral("/lmzip32.so"));
    ModuleFolder f(lmOnly);
    TZip32 zip;
    QString out;
    const QStringList missing{src + QStringLiteral("nowhere.txt")};
    // The failed rebuild must restore the archive byte for byte and leave no .old copy behind.
    EXPECT_NE(zip.Add(0, zipPath, out, &missing, QString(), TArchiverOptions()), 0);
    EXPECT_EQ(readFile(zipPath), readFile(fixture("view.zip")));
    EXPECT_FALSE(QFileInfo::exists(zipPath + QStringLiteral(".old")));
    const QStringList one{src + QStringLiteral("one.txt")};
    TArchiverOptions flat;
    flat.x = 0;
    // Paths are absolute with an empty base, and flat adds -j. The rebuild keeps only the listed
    // file, so the three old entries are gone.
    EXPECT_EQ(zip.Add(0, zipPath, out, &one, QString(), flat), 0);
    EXPECT_TRUE(zip.CommandLine.startsWith(QLatin1String("-ru -j ")));
    EXPECT_EQ(listNames(zipPath), QStringList{QStringLiteral("one.txt")});
    EXPECT_FALSE(QFileInfo::exists(zipPath + QStringLiteral(".old")));
}

TEST(Modules, DeleteAndSfxWhereTheFormatHasNone)
{
    QString out;
    TTar32 tar;
    EXPECT_EQ(message([&] { tar.Delete(0, QStringLiteral("a.tar"), out, nullptr, QString(), TArchiverOptions()); }),
              QStringLiteral("この形式の書庫ではファイルの削除をサポートしておりません。"));
    // Only the fact that a self-extractor is refused is checked here, not the wording.
    EXPECT_FALSE(message([&] { tar.MakeSfx(0, QStringLiteral("a.tar"), out, TArchiverOptions()); }).isEmpty());
    TArj32 arj;
    EXPECT_EQ(message([&] { arj.Add(0, QStringLiteral("a.arj"), out, nullptr, QString(), TArchiverOptions()); }),
              QStringLiteral("お使いの UNARJ32J.DLL は書庫の作成機能をサポートしていません。"));
    EXPECT_EQ(message([&] { arj.MakeSfx(0, QStringLiteral("a.arj"), out, TArchiverOptions()); }),
              QStringLiteral("お使いの UNARJ32J.DLL は自己解凍書庫の作成機能をサポートしていません。"));
}
