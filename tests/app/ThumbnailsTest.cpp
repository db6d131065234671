// The file list's thumbnails in the window: pictures, an archive's cover, a locked file.
#include "AppTestSupport.h"

#include "ARCHIVES.h"
#include "KeyUnit.h"
#include "MainUnit.h"
#include "ShView.h"
#include "TestSupport.h"
#include "ThumbnailQueue.h"
#include "ThumbnailStore.h"
#include "ZIP32.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// The pane open on dir in large icons, its list read: as a user opens it.
void showLargeIcons(TMainForm &form, const QString &dir)
{
    form.show();
    form.ViewMode0Click();
    form.Explorer->click(); // the pane shows: every file, the mask being up
    form.SelectFolder(dir);
    ASSERT_TRUE(form.FileView1->WaitFilled());
}

} // namespace

TEST(WindowThumbnails, PicturesAnArchivesCoverAndALock)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(freshDir()));
    const QString cache = freshDir();
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    const QString dir = freshDir();
    ASSERT_TRUE(writeJpeg(dir + "/photo.jpg", pattern(400, 300)));
    ASSERT_TRUE(QFile::copy(ARCHIVE_FIXTURES "/pages.cbz", dir + "/comic.cbz"));
    ASSERT_TRUE(QFile::copy(ARCHIVE_FIXTURES "/locked.zip", dir + "/locked.zip"));
    ASSERT_TRUE(writeFile(dir + "/secret.jpz", QByteArray("never read for a picture")));
    MessageRecorder messages;
    TMainForm form;
    showLargeIcons(form, dir);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(form.FileView1->Count(), 4);
    QAbstractItemModel *model = form.FileView1->currentView()->model();
    const auto icon = [&](const QString &name) {
        for (int row = 0; row < form.FileView1->Count(); ++row)
            if (form.FileView1->ItemText(row, 0) == name)
                return model->data(model->index(row, 0), Qt::DecorationRole);
        return QVariant();
    };
    const auto picture = [&](const QString &name) { return icon(name).value<QPixmap>().toImage(); };
    for (const char *name : {"photo.jpg", "comic.cbz", "locked.zip", "secret.jpz"})
        icon(name); // asked for, as painting does
    ASSERT_TRUE(waitFor([&] { return !picture("photo.jpg").isNull() && !picture("comic.cbz").isNull(); }));
    EXPECT_EQ(picture("photo.jpg").size(), QSize(128, 96));
    // The cover is the first page by number (1.jpg, red), not by letters (10.jpg, blue).
    const QImage cover = picture("comic.cbz");
    EXPECT_EQ(cover.size(), QSize(11, 8));
    EXPECT_GT(qRed(cover.pixel(5, 4)), 200);
    EXPECT_LT(qBlue(cover.pixel(5, 4)), 60);
    EXPECT_FALSE(picture("secret.jpz").isNull()) << "a lock";
    waitFor([] { return false; }, 300);
    EXPECT_TRUE(picture("locked.zip").isNull()) << "a password keeps the archive's icon, and asks nothing";
    EXPECT_TRUE(messages.seen.isEmpty());
    // Shared: the photo's; never the archive's page nor the locked file.
    const QStringList shared = QDir(cache + "/thumbnails/normal").entryList(QDir::Files);
    EXPECT_EQ(shared, QStringList(ThumbnailName(ThumbnailUri(dir + "/photo.jpg"))));
}

// An archive whose cover cannot be had keeps its icon and the program runs on: before, a quote in
// a name, a missing module or a damaged archive ended it from the thumbnail worker.
TEST(WindowThumbnails, AnArchiveWhoseCoverCannotBeHadKeepsItsIcon)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(freshDir()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(freshDir()));
    const QString dir = freshDir();
    ASSERT_TRUE(QFile::copy(ARCHIVE_FIXTURES "/pages.cbz", dir + "/a\"b.cbz"));
    ASSERT_TRUE(QFile::copy(ARCHIVE_FIXTURES "/quote-page.cbz", dir + "/quote-page.cbz"));
    ASSERT_TRUE(QFile::copy(ARCHIVE_FIXTURES "/locked.zip", dir + "/locked.zip"));
    const QByteArray pages = readFile(ARCHIVE_FIXTURES "/pages.cbz");
    ASSERT_TRUE(writeFile(dir + "/damaged.cbz", pages.left(pages.size() / 2)));
    ASSERT_TRUE(writeFile(dir + "/nothing.cbz", QByteArray(300, 'x')));
    const QStringList modules = ArchiverLibraryFolders();
    for (const bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "without the modules" : "with the modules");
        if (missing) // perhaps loaded by an earlier test of this process
            TZip32().UnloadDll();
        ArchiverLibraryFolders() = missing ? QStringList{freshDir()} : modules;
        MessageRecorder messages;
        TMainForm form;
        showLargeIcons(form, dir);
        if (HasFatalFailure())
            return;
        QAbstractItemModel *model = form.FileView1->currentView()->model();
        const auto picture = [&](const QString &name) {
            for (int row = 0; row < form.FileView1->Count(); ++row)
                if (form.FileView1->ItemText(row, 0) == name)
                    return model->data(model->index(row, 0), Qt::DecorationRole).value<QPixmap>().toImage();
            return QImage();
        };
        const QStringList names{"a\"b.cbz", "quote-page.cbz", "locked.zip", "damaged.cbz", "nothing.cbz"};
        for (const QString &name : names)
            picture(name); // asked for, as painting does
        form.thumbnails()->waitIdle();
        QApplication::processEvents();
        if (!missing) {
            // The name alone was the trouble: the cover, the first page by number (red).
            const QImage cover = picture("a\"b.cbz");
            ASSERT_EQ(cover.size(), QSize(11, 8));
            EXPECT_GT(qRed(cover.pixel(5, 4)), 200);
        }
        for (const QString &name : names.mid(missing ? 0 : 1))
            EXPECT_TRUE(picture(name).isNull()) << name.toStdString();
        EXPECT_TRUE(messages.seen.isEmpty()) << messages.seen.value(0).text.toStdString();
    }
}

TEST(WindowThumbnails, TheSettingKeepsOursOutOfTheSharedCache)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(freshDir()));
    const QString cache = freshDir();
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    const QString dir = freshDir();
    ASSERT_TRUE(writeJpeg(dir + "/photo.jpg", pattern(400, 300)));
    TMainForm form;
    form.prompts().ExecuteSettings = [](TKeyForm &dialog) {
        EXPECT_TRUE(dialog.ThumbnailsSW->isChecked()) << "on by default";
        dialog.ThumbnailsSW->setChecked(false);
        return true;
    };
    form.SettingMenuClick();
    EXPECT_FALSE(form.settings().ThumbnailsShared);
    showLargeIcons(form, dir);
    if (HasFatalFailure())
        return;
    QAbstractItemModel *model = form.FileView1->currentView()->model();
    const auto picture = [&] { return model->data(model->index(0, 0), Qt::DecorationRole).value<QPixmap>(); };
    picture();
    ASSERT_TRUE(waitFor([&] { return !picture().isNull(); })) << "made all the same";
    EXPECT_FALSE(QDir(cache + "/thumbnails/normal").exists()) << "but not shared";
}
