/*
 * Keeps the process-wide list of picture formats behind a shared_mutex: writers lock it
 * exclusively, and readers lock it shared and then work on a copy. The list is built on first use.
 * TPicture creates a graphic for a file by finding its extension in the list and calling the
 * stored factory. A TPicture owns one graphic and calls OnChange whenever it is replaced or
 * cleared.
 */
#include "Picture.h"

#include "AppPaths.h"
#include "Bitmap.h"
#include "JPEG.h"
#include "PNGImage.h"

#include <QImageReader>

#include <mutex>
#include <shared_mutex>

namespace {

// Windows icons; Qt's icon plug-in reads them, and the picture is kept as a 32-bit bitmap.
class TIcon : public TBitmap {
public:
    std::unique_ptr<TGraphic> clone() const override
    {
        // Cloning into a TIcon lets the copy keep the icon loader.
        auto c = std::make_unique<TIcon>();
        c->assign(*this);
        return c;
    }
    void loadFromStream(QIODevice &stream) override
    {
        // A null image from Qt's "ico" reader becomes EInvalidGraphic; any other result is stored
        // as a bitmap.
        QImageReader reader(&stream, "ico");
        const QImage img = reader.read();
        if (img.isNull())
            throw EInvalidGraphic(QStringLiteral("ｱｲｺﾝ ｲﾒｰｼﾞが正しくありません"));
        TBitmap::assign(TBitmap::fromImage(img));
    }
};

// The plug-ins register their formats on the window's thread while workers may read the list
// (an archive's cover asks which names are pictures).
std::shared_mutex &registryLock()
{
    static std::shared_mutex lock;
    return lock;
}

QVector<TFileFormat> &registry()
{
    // wmf and emf have no factory, so they appear in the filter but createForExtension refuses
    // them. jpeg and jpg share one factory, and "PNG" matches ".png" because lookups ignore case.
    static QVector<TFileFormat> formats = [] {
        QVector<TFileFormat> f;
        f.append({QStringLiteral("wmf"), QStringLiteral("ﾒﾀﾌｧｲﾙ"), QStringLiteral("TMetafile"), nullptr});
        f.append({QStringLiteral("emf"), QStringLiteral("ｴﾝﾊﾝｽ ﾒﾀﾌｧｲﾙ"), QStringLiteral("TMetafile"), nullptr});
        f.append({QStringLiteral("ico"), QStringLiteral("ｱｲｺﾝ"), QStringLiteral("TIcon"),
                  [] { return std::make_unique<TIcon>(); }});
        f.append({QStringLiteral("bmp"), QStringLiteral("ﾋﾞｯﾄﾏｯﾌﾟ"), QStringLiteral("TBitmap"),
                  [] { return std::make_unique<TBitmap>(); }});
        const TGraphicFactory jpeg = [] { return std::make_unique<TJPEGImage>(); };
        f.append({QStringLiteral("jpeg"), QStringLiteral("JPEG Image File"), QStringLiteral("TJPEGImage"), jpeg});
        f.append({QStringLiteral("jpg"), QStringLiteral("JPEG Image File"), QStringLiteral("TJPEGImage"), jpeg});
        f.append({QStringLiteral("PNG"), QStringLiteral("Portable Network Graphics"), QStringLiteral("TPNGImage"),
                  [] { return std::make_unique<TPNGImage>(); }});
        return f;
    }();
    return formats;
}

QString bareExtension(const QString &ext)
{
    // One leading dot is removed, so ".png" and "png" both give "png".
    return ext.startsWith(QLatin1Char('.')) ? ext.mid(1) : ext;
}

} // namespace

void TPicture::registerFileFormat(const QString &extension, const QString &description, const QString &className,
                                  TGraphicFactory factory)
{
    const std::unique_lock guard(registryLock());
    auto &r = registry();
    const QString ext = bareExtension(extension);
    // Every case-insensitive match is removed before appending. This keeps each extension once and
    // moves a re-registered one to the end, stored with the caller's spelling.
    r.removeIf([&](const TFileFormat &f) { return f.extension.compare(ext, Qt::CaseInsensitive) == 0; });
    r.append({ext, description, className, std::move(factory)});
}

void TPicture::unregisterGraphicClass(const QString &className)
{
    const std::unique_lock guard(registryLock());
    // Class names are compared exactly, and every entry of that class is removed.
    registry().removeIf([&](const TFileFormat &f) { return f.className == className; });
}

QVector<TFileFormat> TPicture::fileFormats()
{
    const std::shared_lock guard(registryLock());
    // Returns a copy, so callers iterate after the lock is released.
    return registry();
}

QString TPicture::graphicFilter()
{
    QStringList all, parts;
    for (const TFileFormat &f : fileFormats()) {
        const QString pattern = QStringLiteral("*.") + f.extension;
        all.append(pattern);
        // A "bmp" entry gives "ﾋﾞｯﾄﾏｯﾌﾟ (*.bmp)|*.bmp". The combined entry placed first joins all
        // the patterns with semicolons.
        parts.append(QStringLiteral("%1 (%2)|%2").arg(f.description, pattern));
    }
    const QString joined = all.join(QLatin1Char(';'));
    parts.prepend(QStringLiteral("すべての画像 (%1)|%1").arg(joined));
    return parts.join(QLatin1Char('|'));
}

std::unique_ptr<TGraphic> TPicture::createForExtension(const QString &extension)
{
    const QString ext = bareExtension(extension);
    const QVector<TFileFormat> r = fileFormats();
    // The scan runs from the end so the latest registration wins. An entry without a factory
    // throws rather than falling back.
    for (auto it = r.crbegin(); it != r.crend(); ++it) {
        if (it->extension.compare(ext, Qt::CaseInsensitive) != 0)
            continue;
        if (!it->factory)
            throw EInvalidGraphic(QStringLiteral("この環境では %1 形式の画像は読めません").arg(it->description));
        return it->factory();
    }
    throw EInvalidGraphic(QStringLiteral("未知の画像ﾌｧｲﾙ拡張子です (.%1)").arg(ext));
}

void TPicture::assign(const TGraphic *source)
{
    // The new graphic is a clone and nullptr empties the picture; OnChange fires either way.
    m_graphic = source ? source->clone() : nullptr;
    notify();
}

void TPicture::setGraphic(std::unique_ptr<TGraphic> graphic)
{
    m_graphic = std::move(graphic);
    notify();
}

void TPicture::loadFromFile(const QString &fileName)
{
    // The file goes into a fresh graphic first. If creation or loading throws, the current graphic
    // stays and OnChange is not called.
    auto g = createForExtension(ExtractFileExt(fileName));
    g->loadFromFile(fileName);
    setGraphic(std::move(g));
}

void TPicture::notify()
{
    if (OnChange)
        OnChange();
}
