/*
 * Turns a TPictureFacts into labelled text and shows it in a read-only, unwrapped text box that
 * can be selected and copied. PictureInfoText builds the lines. setFacts replaces the whole text
 * with them, and text() reads back exactly what is shown.
 */
#include "InfoForm.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

QString sizeInWords(qint64 bytes)
{
    // The same size in two forms: first as the system locale rounds it, then as the exact byte
    // count in the C locale. In an English locale, 1536 gives "1.50 KiB (1536 ﾊﾞｲﾄ)".
    return QStringLiteral("%1 (%2 ﾊﾞｲﾄ)").arg(QLocale::system().formattedDataSize(bytes), QLocale::c().toString(bytes));
}

} // namespace

QString PictureInfoText(const TPictureFacts &f)
{
    QStringList lines;
    // Drops any row whose value is empty, so an unknown field leaves no bare "label:" line.
    const auto add = [&](const char *label, const QString &value) {
        if (!value.isEmpty())
            lines << QStringLiteral("%1: %2").arg(QString::fromUtf8(label), value);
    };
    lines << QStringLiteral("[ﾌｧｲﾙ]");
    if (f.path.isEmpty()) {
        lines << QStringLiteral("(ﾌｧｲﾙのない画像です)");
    } else {
        const QFileInfo fi(f.path);
        add("名前", fi.fileName());
        add("ﾌｫﾙﾀﾞ", QDir::toNativeSeparators(fi.absolutePath()));
        // -1, the default, means the size is unknown, and the row is left out.
        if (f.bytes >= 0)
            add("ｻｲｽﾞ", sizeInWords(f.bytes));
        if (f.modified.isValid())
            add("更新日時", f.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    lines << QString() << QStringLiteral("[画像]");
    // A width of 0 or less counts as unknown: the empty value drops the whole row, height
    // included.
    add("ﾋﾟｸｾﾙ", f.width > 0 ? QStringLiteral("%1 x %2").arg(f.width).arg(f.height) : QString());
    add("形式", f.format);
    add("ﾋﾞｯﾄ深度", f.depth);
    // Unlike the other fields, an empty profile still gets a row, showing "なし".
    add("ｶﾗｰﾌﾟﾛﾌｧｲﾙ", f.profile.isEmpty() ? QStringLiteral("なし") : f.profile);
    // The frame count always gets a row, because a number never formats as empty.
    add("ﾌﾚｰﾑ数", QString::number(f.frames));
    // The camera section, heading included, appears only when f.photo.isEmpty() is false.
    if (!f.photo.isEmpty()) {
        lines << QString() << QStringLiteral("[撮影情報]");
        add("ｶﾒﾗ", f.photo.camera);
        add("ﾚﾝｽﾞ", f.photo.lens);
        add("露出時間", f.photo.exposure);
        add("F値", f.photo.fNumber);
        add("ISO感度", f.photo.iso);
        add("焦点距離", f.photo.focalLength);
        add("撮影日時", f.photo.taken);
        add("向き", f.photo.orientation);
        add("位置", f.photo.position);
    }
    return lines.join(QLatin1Char('\n'));
}

TInfoForm::TInfoForm(QWidget *owner) : QDialog(owner), m_text(new QPlainTextEdit(this))
{
    setWindowTitle(QStringLiteral("情報"));
    m_text->setReadOnly(true); // selectable and copyable, as text
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_text);
    resize(440, 420);
}

void TInfoForm::setFacts(const TPictureFacts &facts)
{
    m_text->setPlainText(PictureInfoText(facts));
}

QString TInfoForm::text() const
{
    return m_text->toPlainText();
}
