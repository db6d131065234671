/*
 * Tests TArchivePages, which extracts an archive's entries into a folder and lists its names. A
 * password asked through a callback is kept for the archive last opened and dropped when another
 * archive is opened. A failed extraction, or a file that is no archive, throws EArchiver with a
 * message naming the files, and no old copy is left standing in for the entry.
 */
#include "ArchivePages.h"
#include "ARCHIVES.h"
#include "TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace testing_support;

TEST(ArchivePages, ThePasswordServesTheArchivesNextPagesAndIsForgottenForAnother)
{
    const QString comic = QStringLiteral(ARCHIVE_FIXTURES "/locked-aes.cbz");
    const QString folder = freshDir() + QLatin1Char('/');
    TArchivePages pages;
    std::vector<bool> asked;
    QStringList answers;
    // Records whether each prompt follows a wrong password and gives the answers in order. An
    // empty answers list counts as a cancel.
    const auto ask = [&](bool again) -> std::optional<QString> {
        asked.push_back(again);
        return answers.isEmpty() ? std::nullopt : std::optional<QString>(answers.takeFirst());
    };
    pages.opened(comic);

    // A cancel takes nothing out.
    EXPECT_TRUE(pages.extract(comic, QStringLiteral("1.jpg"), folder, 0, ask).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder + "1.jpg"));
    // Wrong, then right: asked again as wrong; the next page takes it without a question.
    asked.clear();
    answers = {QStringLiteral("Secret"), QStringLiteral("secret")};
    EXPECT_EQ(pages.extract(comic, QStringLiteral("1.jpg"), folder, 0, ask), folder + "1.jpg");
    // The first prompt is a plain question and the second comes after a wrong answer; then page 1
    // extracts.
    EXPECT_EQ(asked, (std::vector<bool>{false, true}));
    EXPECT_TRUE(QFileInfo(folder + "1.jpg").isFile());
    EXPECT_EQ(pages.extract(comic, QStringLiteral("2.jpg"), folder, 0, ask), folder + "2.jpg");
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(QFileInfo(folder + "2.jpg").isFile());

    // The same archive again keeps it; another one forgets it.
    pages.opened(comic);
    EXPECT_EQ(pages.extract(comic, QStringLiteral("1.jpg"), folder, 0, ask), folder + "1.jpg");
    EXPECT_EQ(asked.size(), 2u);
    // Opening any other archive drops the password, so the comic asks once more, and not as after
    // a wrong answer.
    pages.opened(QStringLiteral(ARCHIVE_FIXTURES "/view.zip"));
    answers = {QStringLiteral("secret")};
    EXPECT_EQ(pages.extract(comic, QStringLiteral("1.jpg"), folder, 0, ask), folder + "1.jpg");
    EXPECT_EQ(asked, (std::vector<bool>{false, true, false}));
}

TEST(ArchivePages, AStaleCopyNeverStandsInForAnEntryThatDidNotComeOut)
{
    const QString folder = freshDir() + QLatin1Char('/');
    // A leftover file under the entry's name must be removed when extraction fails, not returned
    // as the entry.
    writeFile(folder + "gone.jpg", QByteArray("old"));
    TArchivePages pages;
    try {
        pages.extract(QStringLiteral(ARCHIVE_FIXTURES "/view.zip"), QStringLiteral("gone.jpg"), folder, 0,
                      [](bool) { return std::nullopt; });
        ADD_FAILURE() << "no exception";
    } catch (const EArchiver &e) {
        EXPECT_TRUE(e.message().contains("gone.jpg") && e.message().contains("view.zip")) << e.message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(folder + "gone.jpg"));

    const QString fake = folder + "fake.zip";
    // 3000 bytes of 'x' make a .zip that is no archive at all.
    writeFile(fake, QByteArray(3000, 'x'));
    try {
        TArchivePages::List(fake, 0);
        ADD_FAILURE() << "no exception";
    } catch (const EArchiver &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("この書庫は読めません\n") + fake))
            << e.message().toStdString();
    }
    // Names come in this order with their folders, as in sub/c.png.
    EXPECT_EQ(TArchivePages::List(QStringLiteral(ARCHIVE_FIXTURES "/view.zip"), 0),
              (QStringList{"a.jpg", "b.txt", "sub/c.png"}));
}
