// The shared thumbnail cache: names as GLib makes them, thumbnails of other programs used when
// they match, ours written as the standard says and readable without our code.
#include "TestSupport.h"
#include "ThumbnailStore.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

namespace {

// Each test gets an empty cache folder as XDG_CACHE_HOME and a photo whose bytes are no picture.
// Any image ReadThumbnail returns can therefore only have come from a thumbnail in the cache.
class Store : public ::testing::Test {
protected:
    void SetUp() override
    {
        cache = freshDir();
        // This is set before any cache call, so every thumbnail path the tests build, starting at
        // cache + "/thumbnails", is where the store looks.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        dir = freshDir();
        photo = dir + "/photo.jpg";
        ASSERT_TRUE(writeFile(photo, QByteArray("not even a picture: only the thumbnail may be read")));
        source = ThumbSourceOf(photo);
        // An empty path is what thumbnailOf treats as a source it cannot use, so the tests need a
        // real one before they go on.
        ASSERT_FALSE(source.path.isEmpty());
    }
    // A thumbnail as another program writes one, with the keys given.
    void writeOthers(const QString &file, QSize size, const std::map<QString, QString> &keys)
    {
        // The folder is made here because the first write in a test comes before the store has
        // made any cache folders.
        QDir().mkpath(QFileInfo(file).path());
        QImage image(size, QImage::Format_RGB32);
        image.fill(qRgb(10, 200, 30));
        for (const auto &[k, v] : keys)
            image.setText(k, v); // as Qt programs write them: long values in zTXt
        ASSERT_TRUE(image.save(file, "png"));
    }
    // These are the three keys a thumbnail has to carry to match the photo; the tests spoil or
    // drop one at a time.
    std::map<QString, QString> keysOf(const TThumbSource &s) const
    {
        return {{"Thumb::URI", s.uri}, {"Thumb::MTime", QString::number(s.mtime)}, {"Thumb::Size", QString::number(s.size)}};
    }
    // ReadThumbnail and WriteThumbnail at the Normal size both use this path: the URI's name under
    // thumbnails/normal.
    QString normalFile() const { return cache + "/thumbnails/normal/" + ThumbnailName(source.uri); }
    QString cache, dir, photo;
    TThumbSource source;
};

// The tEXt chunks of a PNG, read chunk by chunk.
std::map<QString, QString> textChunks(const QByteArray &png)
{
    std::map<QString, QString> keys;
    // Reading starts after the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type, its
    // body and a 4-byte CRC, hence the step of 12 plus the length. The loop ends when fewer than
    // 12 bytes are left.
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArray type = png.mid(at + 4, 4);
        // Only plain tEXt chunks are collected, so the check on our own file also proves its keys
        // are not compressed.
        if (type == "tEXt") {
            const QByteArray body = png.mid(at + 8, length);
            // The keyword and the text are split at the first NUL and read as Latin-1.
            const qsizetype nul = body.indexOf('\0');
            keys[QString::fromLatin1(body.left(nul))] = QString::fromLatin1(body.mid(nul + 1));
        }
        at += 12 + qsizetype(length);
    }
    return keys;
}

} // namespace

// The cases check that spaces and brackets are escaped, that UTF-8 bytes are percent-encoded, and
// which punctuation stays literal and which is escaped.
TEST(ThumbnailNames, AsGLibWritesTheUriAndItsMd5)
{
    // Worked out by GLib's g_filename_to_uri and an MD5 of its own.
    const struct {
        const char *path, *uri, *md5;
    } cases[] = {
        {"/home/user/a.jpg", "file:///home/user/a.jpg", "8560c2d25f09744f97f4a3c0ede5f63f"},
        {"/home/user/my photo [1].jpg", "file:///home/user/my%20photo%20%5B1%5D.jpg",
         "c919e15a9ae7f4f01e6ce6f2e1cae899"},
        {"/tmp/写真/夏.png", "file:///tmp/%E5%86%99%E7%9C%9F/%E5%A4%8F.png", "dd86a6e0ae0de60c2999806b053c42fd"},
        {"/x/!$&'()*+,-.:=@_~;#?%\"<>^`{|}.gif",
         "file:///x/!$&'()*+,-.:=@_~%3B%23%3F%25%22%3C%3E%5E%60%7B%7C%7D.gif", "ed6b8263f5b7f0dcb9147f698e3c40ee"},
    };
    for (const auto &c : cases) {
        const QString uri = ThumbnailUri(QString::fromUtf8(c.path));
        EXPECT_EQ(uri, QString::fromUtf8(c.uri));
        // A name is the MD5 of the URI in 32 lowercase hex digits, followed by ".png".
        EXPECT_EQ(ThumbnailName(uri), QString::fromLatin1(c.md5) + ".png");
    }
}

TEST_F(Store, AnotherProgramsThumbnailIsUsedOnlyWhileItMatchesTheFile)
{
    // The cache is still empty and the photo is no picture, so nothing can be read yet.
    EXPECT_TRUE(ReadThumbnail(source, TThumbSize::Normal).isNull()) << "none yet";
    writeOthers(normalFile(), {128, 96}, keysOf(source));
    const QImage used = ReadThumbnail(source, TThumbSize::Normal);
    ASSERT_FALSE(used.isNull()) << "taken without reading the picture";
    EXPECT_EQ(used.size(), QSize(128, 96));
    EXPECT_EQ(used.pixel(3, 3), qRgb(10, 200, 30));

    std::map<QString, QString> keys = keysOf(source);
    const struct {
        const char *name;
        std::function<void()> spoil;
    } cases[] = {
        {"another file's", [&] { keys["Thumb::URI"] = "file:///elsewhere.jpg"; }},
        {"an older state", [&] { keys["Thumb::MTime"] = QString::number(source.mtime - 10); }},
        {"another size", [&] { keys["Thumb::Size"] = QString::number(source.size + 1); }},
        {"no time at all", [&] { keys.erase("Thumb::MTime"); }},
    };
    for (const auto &c : cases) {
        // The keys are reset each round, so exactly one of them is spoiled, and the same file is
        // overwritten every time.
        keys = keysOf(source);
        c.spoil();
        writeOthers(normalFile(), {128, 96}, keys);
        EXPECT_TRUE(ReadThumbnail(source, TThumbSize::Normal).isNull()) << c.name;
    }
    // Without a size key, the time alone decides.
    keys = keysOf(source);
    keys.erase("Thumb::Size");
    writeOthers(normalFile(), {100, 100}, keys);
    EXPECT_FALSE(ReadThumbnail(source, TThumbSize::Normal).isNull());
}

TEST_F(Store, DamagedOversizedAndLinkedThumbnailsAreNotUsed)
{
    // A 200-pixel edge is larger than the normal folder allows but within the large folder's
    // limit, so the same image is refused in one folder and accepted in the other.
    writeOthers(normalFile(), {200, 100}, keysOf(source));
    EXPECT_TRUE(ReadThumbnail(source, TThumbSize::Normal).isNull()) << "larger than its folder's size";
    writeOthers(cache + "/thumbnails/large/" + ThumbnailName(source.uri), {200, 100}, keysOf(source));
    EXPECT_EQ(ReadThumbnail(source, TThumbSize::Large).size(), QSize(200, 100)) << "within the large folder's";

    writeOthers(normalFile(), {128, 96}, keysOf(source));
    QFile f(normalFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    f.close();
    // Keeping half the bytes cuts the PNG off in the middle of its chunks.
    ASSERT_TRUE(writeFile(normalFile(), whole.left(whole.size() / 2)));
    EXPECT_TRUE(ReadThumbnail(source, TThumbSize::Normal).isNull()) << "cut short";
    // A chunk claiming more than the file holds: refused before the PNG library reserves it.
    QByteArray lying = whole;
    // Offset 33 is the signature (8) plus the whole IHDR chunk (4 + 4 + 13 + 4), so the forged
    // chunk comes right after IHDR. Its length field is just under 2^31.
    lying.insert(33, QByteArray("\x7f\xff\xff\xf0", 4) + "tEXt" + QByteArray("Thumb::URI\0x", 12));
    ASSERT_TRUE(writeFile(normalFile(), lying));
    EXPECT_TRUE(ReadThumbnail(source, TThumbSize::Normal).isNull()) << "a chunk that lies about its length";

    // A link in the cache's place: not followed, and nothing written through it.
    const QString real = freshDir() + "/real.png";
    writeOthers(real, {128, 96}, keysOf(source));
    QFile::remove(normalFile());
    // The link takes the place of the thumbnail file and points to a thumbnail with valid keys.
    ASSERT_EQ(symlink(QFile::encodeName(real).constData(), QFile::encodeName(normalFile()).constData()), 0);
    EXPECT_TRUE(ReadThumbnail(source, TThumbSize::Normal).isNull()) << "a link to a thumbnail";
    QDir(cache + "/thumbnails/normal").removeRecursively();
    const QString elsewhere = freshDir();
    // This time the whole normal folder is a link, to check that writing refuses a linked folder.
    ASSERT_EQ(symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(cache + "/thumbnails/normal").constData()),
              0);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    EXPECT_FALSE(WriteThumbnail(source, TThumbSize::Normal, image, "image/jpeg")) << "a linked folder";
    // Hidden entries are listed too, so a leftover temporary file would also fail this check.
    EXPECT_TRUE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(Store, OursAreWrittenAsTheStandardSaysAndNeverForTheCacheItself)
{
    QImage image(128, 80, QImage::Format_RGB32);
    image.fill(qRgb(1, 2, 3));
    ASSERT_TRUE(WriteThumbnail(source, TThumbSize::Normal, image, "image/jpeg"));
    // Checks the modes: the file is 0600, and the normal and thumbnails folders are 0700.
    struct stat st{};
    ASSERT_EQ(stat(QFile::encodeName(normalFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(QFile::encodeName(cache + "/thumbnails/normal").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(QFile::encodeName(cache + "/thumbnails").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Hidden files are counted as well, so only the renamed thumbnail may be there.
    EXPECT_EQ(QDir(cache + "/thumbnails/normal").entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary left";
    // Another program's reading: the keys in the PNG's text chunks.
    QFile f(normalFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray png = f.readAll();
    // These are the eight signature bytes every PNG starts with.
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    const std::map<QString, QString> keys = textChunks(png);
    EXPECT_EQ(keys.at("Thumb::URI"), source.uri);
    EXPECT_EQ(keys.at("Thumb::MTime"), QString::number(source.mtime));
    EXPECT_EQ(keys.at("Thumb::Size"), QString::number(source.size));
    EXPECT_EQ(keys.at("Thumb::Mimetype"), "image/jpeg");
    EXPECT_EQ(ReadThumbnail(source, TThumbSize::Normal).pixel(0, 0), qRgb(1, 2, 3));

    // A width of 300 exceeds the normal folder's limit, so the write is refused.
    QImage tooLarge(300, 10, QImage::Format_RGB32);
    EXPECT_FALSE(WriteThumbnail(source, TThumbSize::Normal, tooLarge, "image/jpeg"));
    // Using a file inside the cache as the source must not produce a thumbnail of it.
    const TThumbSource inside = ThumbSourceOf(normalFile());
    EXPECT_FALSE(WriteThumbnail(inside, TThumbSize::Normal, image, "image/png")) << "a thumbnail of a thumbnail";
    EXPECT_TRUE(InThumbnailFolders(normalFile()));
    EXPECT_FALSE(InThumbnailFolders(photo));
}

TEST_F(Store, AFailureIsRememberedUntilTheFileChanges)
{
    EXPECT_FALSE(HasFailed(source));
    RecordFailure(source);
    EXPECT_TRUE(HasFailed(source));
    // The failure marker sits under fail/pictlane-2.0 with the same MD5 name as a thumbnail.
    EXPECT_TRUE(QFile::exists(cache + "/thumbnails/fail/pictlane-2.0/" + ThumbnailName(source.uri)));
    // The longer content changes the file's size, which makes the stored failure stale even if the
    // mtime falls in the same second.
    ASSERT_TRUE(writeFile(photo, QByteArray("changed, and longer than it was")));
    EXPECT_FALSE(HasFailed(ThumbSourceOf(photo)));
}
