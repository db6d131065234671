/*
 * Supplies TGraphic's default behaviour: assignment through the source's assignTo, change
 * notification, file wrappers over the stream methods and progress forwarding, plus a write loop
 * that turns a failed write into EInOutError.
 */
#include "SGraphic.h"

#include "SafeFile.h"

#include <QFile>

void TGraphic::assign(const TGraphic &source)
{
    if (&source == this)
        return;
    // The source decides whether it can copy into this class; the base assignTo says no, so
    // unsupported pairs throw.
    if (!source.assignTo(*this))
        throw EInvalidGraphic(QStringLiteral("この種類の画像は代入できません"));
}

bool TGraphic::assignTo(TGraphic &) const
{
    return false;
}

QImage TGraphic::shrunk(const QSize &)
{
    return {};
}

void TGraphic::changed()
{
    // Set before OnChange runs, so the handler already sees modified() as true.
    m_modified = true;
    if (OnChange)
        OnChange(*this);
}

bool TGraphic::equals(const TGraphic &other) const
{
    return &other == this;
}

void TGraphic::setTransparent(bool value)
{
    if (value != m_transparent) {
        m_transparent = value;
        changed();
    }
}

void TGraphic::loadFromFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(ioErrorMessage(QStringLiteral("ﾌｧｲﾙを開く"), fileName, f.errorString()));
    loadFromStream(f);
}

void TGraphic::saveToFile(const QString &fileName)
{
    TSafeFile f(fileName, TSafeFile::Access::Shared);
    saveToStream(f);
    // Reached only when saveToStream returned normally; a throw skips the commit.
    f.commit();
}

void TGraphic::progress(TProgressStage stage, int percent, bool redrawNow, const QRect &r, const QString &msg)
{
    if (OnProgress)
        OnProgress(*this, stage, percent, redrawNow, r, msg);
}

void writeAll(QIODevice &stream, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 n = stream.write(data, size);
        // write() may take less than asked, so the loop continues with the rest; zero or -1 is
        // treated as failure.
        if (n <= 0) {
            // The message names the file where the stream is one.
            QString name;
            if (const auto *safe = dynamic_cast<const TSafeFile *>(&stream))
                name = safe->fileName();
            else if (const auto *file = qobject_cast<const QFileDevice *>(&stream))
                name = file->fileName();
            throw EInOutError(ioErrorMessage(QStringLiteral("書き込み"), name, stream.errorString()));
        }
        data += n;
        size -= n;
    }
}
