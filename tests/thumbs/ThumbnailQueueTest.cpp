// Making thumbnails, and the queue that makes them for the file list.
#include "ThumbnailQueue.h"
#include "Profiles.h"
#include "SPIs.h"
#include "TestSupport.h"
#include "ThumbnailStore.h"
#include "Thumbnailer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <QThread>

#include <map>
#include <set>

using namespace testing_support;

namespace {

// Sorts paths by ending alone, and the queues in these tests use it to decide what to do with each
// file: ".jpz" gives Locked, ".jpg" or ".png" gives Picture, anything else gives None, so "d.txt"
// gets None and is never made.
TThumbKind isPicture(const QString &path)
{
    if (path.endsWith(".jpz"))
        return TThumbKind::Locked;
    return path.endsWith(".jpg") || path.endsWith(".png") ? TThumbKind::Picture : TThumbKind::None;
}

// Each test gets two new directories: one for the pictures and one that stands in as the cache
// home. Thumbnails that the queue shares end up under cache + "/thumbnails/normal".
class Thumbs : public ::testing::Test {
protected:
    void SetUp() override
    {
        cache = freshDir();
        // This must happen before any queue or reader looks up the cache. Otherwise thumbnails
        // would be read from and written to the user's own cache, and files left there by earlier
        // runs would change the results.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        dir = freshDir();
    }
    // Writes a pattern picture of w by h into the test's directory and returns its path. EXPECT
    // rather than ASSERT keeps the test going, and a later size check then reports the failure.
    QString jpeg(const QString &name, int w, int h, unsigned seed = 1)
    {
        const QString path = dir + "/" + name;
        EXPECT_TRUE(writeJpeg(path, pattern(w, h, seed)));
        return path;
    }
    QString cache, dir;
};

} // namespace

TEST_F(Thumbs, AJpegComesUprightFittedAndNeverEnlarged)
{
    // A landscape picture meant to be seen turned (orientation 6): the thumbnail stands up.
    const QString turned = dir + "/turned.jpg";
    ASSERT_TRUE(writeFile(turned, withExifOrientation(encodeJpeg(pattern(640, 480, 3)), 6)));
    // Each picture is fitted so its longer side is 128. For example, 1600x1200 gives 128 by
    // 1200*128/1600 = 96. 300x900 gives a width of 300*128/900 = 42.67, cut to 42. The 640x480
    // picture with orientation 6 stands up as 96x128. A 60x40 picture keeps its size because it is
    // never enlarged.
    const struct {
        QString path;
        QSize expected;
    } cases[] = {{jpeg("wide.jpg", 1600, 1200), {128, 96}},
                 {jpeg("tall.jpg", 300, 900), {42, 128}},
                 {turned, {96, 128}},
                 {jpeg("small.jpg", 60, 40), {60, 40}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const TMadeThumbnail made = MakeThumbnail(c.path, 128);
        EXPECT_EQ(made.image.size(), c.expected);
        EXPECT_EQ(made.mimeType, "image/jpeg");
    }
    // Upright: the picture's top-left corner went to the top right.
    const QImage source = pattern(640, 480, 3);
    const QImage made = MakeThumbnail(turned, 128).image;
    // A quarter turn clockwise carries the top-left corner to the top right. A pixel just inside
    // the source's corner is compared with the thumbnail's top-right pixel, and the tolerance of
    // 40 allows for JPEG loss and scaling.
    const QRgb corner = source.pixel(2, 2), shown = made.pixel(made.width() - 1, 0);
    EXPECT_NEAR(qRed(shown), qRed(corner), 40);
    EXPECT_NEAR(qGreen(shown), qGreen(corner), 40);
    // Not a picture at all.
    ASSERT_TRUE(writeFile(dir + "/bad.jpg", QByteArray("\xff\xd8\xff\xe0 nothing more", 17)));
    EXPECT_TRUE(MakeThumbnail(dir + "/bad.jpg", 128).image.isNull());
}

// A 1600x1200 red photo carries a blue 160x120 camera thumbnail, or a variant of it. Only the
// first two cases may use it. Asking for 256 is more than 160. 160x107 is not 4:3. 100x75 is below
// 128. The photo has a colour profile. The thumbnail is cut to 200 bytes or is not a JPEG. In each
// of these the size comes from the photo, for example 256x192 at edge 256.
TEST_F(Thumbs, TheCamerasThumbnailStandsInOnlyWhereItIsLargeEnoughAndOfThePicturesShape)
{
    // The photo is red, the camera's thumbnail blue: the colour says which was used.
    const auto solid = [](int w, int h, QRgb colour) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        return encodeJpeg(image);
    };
    const QByteArray blue = solid(160, 120, qRgb(0, 0, 255));
    const struct {
        const char *name;
        QByteArray thumb;
        int orientation, edge;
        QByteArray icc;
        bool used;
        QSize size;
    } cases[] = {
        {"used", blue, 1, 128, {}, true, {128, 96}},
        {"used, turned", blue, 6, 128, {}, true, {96, 128}},
        {"too small for the size asked", blue, 1, 256, {}, false, {256, 192}},
        {"another shape (bars)", solid(160, 107, qRgb(0, 0, 255)), 1, 128, {}, false, {128, 96}},
        {"smaller than asked", solid(100, 75, qRgb(0, 0, 255)), 1, 128, {}, false, {128, 96}},
        {"the picture has a colour profile", blue, 1, 128, displayP3Profile(), false, {128, 96}},
        {"damaged", blue.left(200), 1, 128, {}, false, {128, 96}},
        {"not a JPEG", QByteArray(600, 'x'), 1, 128, {}, false, {128, 96}},
    };
    QImage red(1600, 1200, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        JpegOptions options;
        options.icc = c.icc;
        const QString path = dir + "/camera.jpg";
        // The photo is written with the case's orientation and, embedded with it, the case's
        // camera thumbnail.
        ASSERT_TRUE(writeFile(path, withExifOrientation(encodeJpeg(red, options), c.orientation, true, c.thumb)));
        const QImage made = MakeThumbnail(path, c.edge).image;
        ASSERT_EQ(made.size(), c.size);
        const QRgb middle = made.pixel(made.width() / 2, made.height() / 2);
        // Both colours are checked, so an image that mixes the two sources fails as well as one
        // taken from the wrong source.
        EXPECT_EQ(qBlue(middle) > 200, c.used);
        EXPECT_EQ(qRed(middle) > 200, !c.used);
    }
}

// Loads the plugin found beside the test program, then fits a 400x200 PNG. Its longer side of 128
// gives 128x64.
TEST_F(Thumbs, OtherFormatsThroughThePlugins)
{
    TSPIs spis;
    spis.Search(QCoreApplication::applicationDirPath() + "/ifpng.spi");
    const QString png = dir + "/p.png";
    ASSERT_TRUE(pattern(400, 200, 5).save(png, "png"));
    EXPECT_EQ(MakeThumbnail(png, 128).image.size(), QSize(128, 64));
}

TEST_F(Thumbs, TheQueueMakesThemSharesThemAndUsesOthers)
{
    const QString a = jpeg("a.jpg", 800, 600), b = jpeg("b.jpg", 600, 800, 2);
    // b's thumbnail was made by another program: used as it is.
    QImage others(96, 128, QImage::Format_RGB32);
    others.fill(qRgb(1, 2, 3));
    // The planted thumbnail is tagged with the URI and modification time that ThumbSourceOf
    // reports for b, and is saved under the name derived from that URI. The queue can therefore
    // take it as current, and its colour 1,2,3 shows that it was used.
    const TThumbSource bs = ThumbSourceOf(b);
    others.setText("Thumb::URI", bs.uri);
    others.setText("Thumb::MTime", QString::number(bs.mtime));
    QDir().mkpath(cache + "/thumbnails/normal");
    ASSERT_TRUE(others.save(cache + "/thumbnails/normal/" + ThumbnailName(bs.uri), "png"));
    // A .jpz is never read, and a text file is no picture.
    ASSERT_TRUE(writeFile(dir + "/c.jpz", QByteArray("garbage that is no picture")));
    ASSERT_TRUE(writeFile(dir + "/d.txt", QByteArray("text")));

    // No parent, thumbnails of 128, and isPicture deciding each file's kind.
    TThumbnailQueue queue(nullptr, 128, isPicture);
    QPixmap lock(64, 64);
    lock.fill(Qt::yellow);
    // Locked files get this pixmap straight away. The cacheKey comparison below shows that the
    // very same pixmap is handed back.
    queue.setLockPicture([&] { return lock; });
    std::set<QString> ready;
    queue.onReady = [&](const QString &path) { ready.insert(path); };
    // A first request only starts the work and returns null. onReady reports each path when its
    // thumbnail can be fetched.
    EXPECT_TRUE(queue.thumbnail(a).isNull()) << "not at hand yet";
    EXPECT_TRUE(queue.thumbnail(b).isNull());
    EXPECT_EQ(queue.thumbnail(dir + "/c.jpz").cacheKey(), lock.cacheKey()) << "the lock, at once";
    EXPECT_TRUE(queue.thumbnail(dir + "/d.txt").isNull());
    // Only a and b are waited for: c.jpz is answered with the lock and never read, and d.txt is no
    // picture.
    ASSERT_TRUE(waitFor([&] { return ready.size() == 2; }));
    EXPECT_EQ(queue.thumbnail(a).size(), QSize(128, 96));
    EXPECT_EQ(queue.thumbnail(b).toImage().pixel(5, 5), qRgb(1, 2, 3)) << "the other program's";
    EXPECT_TRUE(QFile::exists(cache + "/thumbnails/normal/" + ThumbnailName(ThumbnailUri(a)))) << "ours, shared";
    // A locked file leaves no trace in the shared cache.
    EXPECT_FALSE(QFile::exists(cache + "/thumbnails/normal/" + ThumbnailName(ThumbnailUri(dir + "/c.jpz"))));

    // Writing to the shared cache turned off: made and shown, not written.
    const QString e = jpeg("e.jpg", 300, 300, 4);
    // e is still made and reported through onReady, but no file is written for it.
    queue.setWriteShared(false);
    EXPECT_TRUE(queue.thumbnail(e).isNull());
    ASSERT_TRUE(waitFor([&] { return ready.count(e) == 1; }));
    EXPECT_FALSE(QFile::exists(cache + "/thumbnails/normal/" + ThumbnailName(ThumbnailUri(e))));
}

TEST_F(Thumbs, AFileThatFailsKeepsItsIconAndIsNotTriedAgainUntilItChanges)
{
    const QString bad = dir + "/bad.jpg";
    ASSERT_TRUE(writeFile(bad, QByteArray("\xff\xd8\xff\xe0 nothing more", 17)));
    {
        TThumbnailQueue queue(nullptr, 128, isPicture);
        // waitIdle lets the failed attempt finish, and processEvents handles what it sent back.
        // Only then does the second request show that the icon stays, as a null thumbnail.
        queue.thumbnail(bad);
        queue.waitIdle();
        QApplication::processEvents();
        EXPECT_TRUE(queue.thumbnail(bad).isNull());
    }
    // The failure outlives the queue. It is checked against the source as ThumbSourceOf describes
    // it, and rewriting the file with a real JPEG lets a new queue try it again.
    EXPECT_TRUE(HasFailed(ThumbSourceOf(bad)));
    ASSERT_TRUE(writeJpeg(bad, pattern(200, 100)));
    TThumbnailQueue queue(nullptr, 128, isPicture);
    queue.thumbnail(bad);
    ASSERT_TRUE(waitFor([&] { return !queue.thumbnail(bad).isNull(); })) << "changed: tried again";
}

TEST_F(Thumbs, TheLastAskedComeFirstAFolderChangeDropsTheRestAndMemoryStaysWithinItsBound)
{
    QStringList paths;
    for (int i = 0; i < 24; ++i)
        paths << jpeg(QString("p%1.jpg").arg(i, 2, 10, QChar('0')), 1200, 900, unsigned(i));
    TThumbnailQueue queue(nullptr, 128, isPicture);
    // With one thread, the order of onReady is the order in which requests are taken. Only the
    // first may start before the rest arrive, which is why paths[0] is left out of the
    // comparisons.
    queue.setThreads(1);
    queue.setWriteShared(false);
    std::vector<QString> order;
    queue.onReady = [&](const QString &path) { order.push_back(path); };
    for (int i = 0; i < 8; ++i)
        queue.thumbnail(paths[i]);
    ASSERT_TRUE(waitFor([&] { return order.size() == 8; }));
    const auto at = [&](const QString &p) { return std::find(order.begin(), order.end(), p) - order.begin(); };
    EXPECT_LT(at(paths[7]), at(paths[1])) << "the items just painted first";
    EXPECT_LT(at(paths[6]), at(paths[2]));

    // Another folder: what waits is dropped.
    order.clear();
    for (int i = 8; i < 24; ++i)
        queue.thumbnail(paths[i]);
    // Requests still waiting are dropped, so at most the one already in progress reaches onReady.
    queue.forgetRequests();
    queue.waitIdle();
    QApplication::processEvents();
    EXPECT_LE(order.size(), 1u) << "at most the one being made when the folder changed";

    // A bound of three thumbnails' memory: the least recently seen go.
    const qint64 one = 128 * 96 * 4;
    queue.setMemoryBound(3 * one);
    // Every request is waited for before memoryHeld is checked, so the bound must hold after each
    // addition and not only at the end.
    for (int i = 8; i < 24; ++i) {
        queue.thumbnail(paths[i]);
        queue.waitIdle();
        QApplication::processEvents();
        EXPECT_LE(queue.memoryHeld(), 3 * one);
    }
    EXPECT_FALSE(queue.thumbnail(paths[23]).isNull()) << "the last seen stays";
}

// Turned photos came out as noise when made on several threads at once, and went into the cache
// shared with other programs so: every thumbnail made through the queue on many threads, many
// times over, is the one made alone, and so is what the cache holds.
TEST_F(Thumbs, ManyThreadsMakeWhatOneThreadMakes)
{
    QStringList paths;
    QImage camera = pattern(160, 120, 9).scaled(160, 120);
    // Eight files: orientations 1, 3, 6 and 8, each without and with a camera thumbnail. Both ways
    // of making a thumbnail are therefore run for every turn.
    for (int orientation : {1, 3, 6, 8})
        for (bool withThumbnail : {false, true}) {
            const QString path = dir + QString("/o%1%2.jpg").arg(orientation).arg(withThumbnail ? "t" : "");
            const QByteArray photo = encodeJpeg(pattern(800, 600, unsigned(orientation)));
            ASSERT_TRUE(writeFile(path, withExifOrientation(photo, orientation, true,
                                                            withThumbnail ? encodeJpeg(camera) : QByteArray())));
            paths << path;
        }
    std::map<QString, QImage> alone;
    for (const QString &p : paths)
        alone[p] = MakeThumbnail(p, 128).image;

    // Both images are converted to RGB32 first, so a difference of format alone does not count.
    // The pixels must then be equal exactly.
    const auto same = [&](const QString &p, const QImage &made) {
        const QImage a = alone[p].convertToFormat(QImage::Format_RGB32);
        const QImage b = made.convertToFormat(QImage::Format_RGB32);
        return a.size() == b.size() && a == b;
    };
    // At least four threads, even where fewer cores are reported.
    const int threads = std::max(4, QThread::idealThreadCount());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TThumbnailQueue queue(nullptr, 128, isPicture);
        queue.setThreads(threads);
        // Only the final round writes, so what the cache holds afterwards is that round's output.
        // It must still match the images made alone.
        queue.setWriteShared(round == 19); // the last round fills the cache
        std::set<QString> ready;
        queue.onReady = [&](const QString &path) { ready.insert(path); };
        for (const QString &p : paths)
            queue.thumbnail(p);
        ASSERT_TRUE(waitFor([&] { return ready.size() == size_t(paths.size()); }));
        for (const QString &p : paths)
            EXPECT_TRUE(same(p, queue.thumbnail(p).toImage())) << p.toStdString();
    }
    for (const QString &p : paths) {
        const QImage cached = ReadThumbnail(ThumbSourceOf(p), TThumbSize::Normal);
        ASSERT_FALSE(cached.isNull()) << p.toStdString();
        EXPECT_TRUE(same(p, cached)) << p.toStdString();
    }
}

// A picture that ends early is shown as far as it goes, but what the other programs read holds
// only whole pictures.
TEST_F(Thumbs, ADamagedPictureIsShownButNotShared)
{
    const QByteArray whole = encodeJpeg(pattern(640, 480, 7));
    const QString cut = dir + "/cut.jpg";
    // Keeps two thirds of the JPEG's bytes, so decoding stops partway through.
    ASSERT_TRUE(writeFile(cut, whole.left(whole.size() * 2 / 3)));
    const TMadeThumbnail made = MakeThumbnail(cut, 128);
    EXPECT_FALSE(made.image.isNull());
    EXPECT_FALSE(made.complete);
    EXPECT_TRUE(MakeThumbnail(jpeg("whole.jpg", 640, 480, 7), 128).complete);

    TThumbnailQueue queue(nullptr, 128, isPicture);
    std::set<QString> ready;
    queue.onReady = [&](const QString &path) { ready.insert(path); };
    queue.thumbnail(cut);
    ASSERT_TRUE(waitFor([&] { return ready.count(cut) == 1; }));
    EXPECT_FALSE(queue.thumbnail(cut).isNull());
    // The queue shows the partial thumbnail but writes nothing to the shared cache. It records no
    // failure either, so the file stays eligible to be tried again.
    EXPECT_TRUE(ReadThumbnail(ThumbSourceOf(cut), TThumbSize::Normal).isNull());
    EXPECT_FALSE(HasFailed(ThumbSourceOf(cut)));
}
