/*
 * Sorts paths by their last extension and builds the open dialog's filter from the built-in
 * formats, the plug-in formats and the archives. ExtensionKind and the filter both read the one
 * static archive list, so an extension added there is recognised and offered alike.
 */
#include "FileKind.h"

#include "AppPaths.h"

QString AsciiUpper(const QString &s)
{
    QString r = s;
    for (QChar &c : r)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return r;
}

TExtKind ExtensionKind(const QString &path)
{
    const QString ext = AsciiUpper(ExtractFileExt(path));
    if (ext == QLatin1String(".JPG") || ext == QLatin1String(".JPEG"))
        return TExtKind::Jpeg;
    if (ext == QLatin1String(".JPZ"))
        return TExtKind::Jpz;
    if (ArchiveExtensions().contains(ext))
        return TExtKind::Archive;
    return TExtKind::Other;
}

const QStringList &ArchiveExtensions()
{
    // Built once on the first call and kept upper case with the dot, so it compares directly with
    // AsciiUpper's output.
    static const QStringList extensions{".LZH", ".ZIP", ".CBZ", ".RAR", ".CBR", ".CAB", ".TAR",
                                        ".CBT", ".TGZ", ".GZ",  ".ARJ", ".7Z",  ".CB7"};
    return extensions;
}

QString OpenDialogFilter(const QList<TFormatPatterns> &plugins)
{
    QList<TFormatPatterns> formats{{QStringLiteral("*.jpg;*.jpeg"), QStringLiteral("JPEGﾌｧｲﾙ")},
                                   {QStringLiteral("*.jpz"), QStringLiteral("暗号化JPEG")},
                                   {QStringLiteral("*.bmp"), QStringLiteral("ﾋﾞｯﾄﾏｯﾌﾟ")}};
    // Seeded with the built-in patterns so that a plug-in repeating one of them does not list it
    // again.
    QStringList all{QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.jpz"),
                    QStringLiteral("*.bmp")};
    for (const TFormatPatterns &p : plugins) {
        QStringList own;
        for (const QString &pattern : p.patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // For example, patterns " *.TIF;*.tiff;*.jpg" give the group "*.tif;*.tiff", since
            // "*.jpg" is already in all. A plug-in bringing nothing new adds no group of its own.
            const QString lower = pattern.trimmed().toLower();
            if (!lower.isEmpty() && !all.contains(lower)) {
                all.append(lower);
                own.append(lower);
            }
        }
        if (!own.isEmpty())
            formats.append(
                {own.join(QLatin1Char(';')), p.description.isEmpty() ? own.join(QLatin1Char(';')) : p.description});
    }
    QStringList archives;
    for (const QString &ext : ArchiveExtensions())
        archives.append(QLatin1Char('*') + ext.toLower());
    const auto entry = [](const QString &name, const QString &patterns) {
        // %2 appears twice, giving for example "JPEGﾌｧｲﾙ (*.jpg;*.jpeg)|*.jpg;*.jpeg".
        return QStringLiteral("%1 (%2)|%2").arg(name, patterns);
    };
    QStringList parts{entry(QStringLiteral("すべての画像"), all.join(QLatin1Char(';')))};
    for (const TFormatPatterns &f : formats)
        parts.append(entry(f.description, f.patterns));
    parts.append(entry(QStringLiteral("書庫"), archives.join(QLatin1Char(';'))));
    parts.append(QStringLiteral("すべてのﾌｧｲﾙ (*)|*"));
    // Joined with '|', the whole string alternates name and patterns: "すべての画像 (...)|...|JPEGﾌｧｲﾙ
    // (...)|...".
    return parts.join(QLatin1Char('|'));
}
