#include "ArchivePages.h"

#include "ARCHIVES.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QStringList TArchivePages::List(const QString &archive, uintptr_t window)
{
    TArchiveFile file;
    file.setFileName(archive);
    if (!file.OpenArchive(window, 0)) {
        if (ArchiveNamesEncrypted(archive))
            throw EArchiver(
                QStringLiteral("パスワードで保護された書庫です\n%1\n(ファイル名まで暗号化された書庫は開けません)")
                    .arg(archive));
        throw EArchiver(QStringLiteral("この書庫は読めません\n%1\n(壊れているか、拡張子の示す形式の書庫ではありません)")
                            .arg(archive));
    }
    QStringList names;
    ArcIndividualInfo info;
    for (int r = file.FindFirst(QStringLiteral("*.*"), info); r == 0; r = file.FindNext(info))
        names.append(QString::fromUtf8(info.szFileName));
    file.CloseArchive();
    return names;
}

void TArchivePages::opened(const QString &archive)
{
    if (archive == m_passwordFor)
        return;
    m_password.clear();
    m_passwordFor.clear();
}

QString TArchivePages::extract(const QString &archive, const QString &entry, const QString &folder, uintptr_t window,
                               const TAskPassword &ask)
{
    // Flat: the name without the entry's folders.
    QString path = folder + entry.mid(entry.lastIndexOf(QLatin1Char('/')) + 1);
    if (path != folder && QFileInfo(path).isFile())
        QFile::remove(path);
    const QStringList files{entry};
    for (bool again = false;; again = true) {
        TArchiveFile file;
        file.setFileName(archive);
        file.Options().x = 0;
        file.Options().n = 0;
        if (archive == m_passwordFor)
            file.Options().Password = m_password.text();
        // The module has removed what it began; a full folder and a password are said as such.
        const int32_t result = file.Extract(window, folder, &files);
        file.Options().Password.fill(QChar(0));
        if (result == ARC_ERROR_DISK_SPACE)
            throw EArchiver(QStringLiteral("一時フォルダ %1 に空きが足りないため、%2 を書庫から取り出せません。")
                                .arg(QDir::toNativeSeparators(folder), entry));
        if (result == ARC_ERROR_PASSWORD && file.TakesPassword()) {
            // A password kept from an earlier page is not wrong to the user: ask as for the first.
            std::optional<QString> answer = ask(again);
            if (!answer)
                return {};
            m_password.set(*answer);
            answer->fill(QChar(0));
            m_passwordFor = archive;
            continue;
        }
        if (result == ARC_ERROR_PASSWORD)
            throw EArchiver(QStringLiteral("パスワードで保護された書庫です\n%1\n%2").arg(archive, entry));
        // Listed but not taken out whole (cut short, a bad checksum): the archive is damaged; the
        // private folder's path would tell the user nothing.
        if (!QFileInfo(path).isFile())
            throw EArchiver(QStringLiteral("書庫が壊れているため、%2 を取り出せません。\n%1").arg(archive, entry));
        return path;
    }
}
