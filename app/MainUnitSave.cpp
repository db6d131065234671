/*
 * Writes the picture on show to a file, to the printer or to the clipboard, each from
 * m_shown.CurrentJpeg and each doing nothing while it is empty. Save As first tries saveLossless,
 * which writes the JPEG's compressed bytes, turned by its recorded orientation, and only when that
 * declines does it re-encode the picture. The save dialogs start in dialogFolder under the shown
 * picture's base name, and Saving shows the busy cursor and status for the length of a write.
 */
#include "MainUnit.h"

#include "AppPaths.h"
#include "JpegTransform.h"
#include "MsgBox.h"
#include "PNGImage.h"
#include "ShView.h"
#include "SafeFile.h"
#include "StatusBarEx.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>

// ---- saving, printing, clipboard ----------------------------------------------------------

namespace {
// Busy cursor and "保存中..." for the life of a save.
struct Saving {
    // The form whose status bar the text goes to; it must outlive this guard.
    TMainForm *f;
    Saving(TMainForm *form, const QCursor &busy) : f(form)
    {
        QApplication::setOverrideCursor(busy);
        f->StatusBar->setPanelText(1, QStringLiteral("保存中..."));
        QCoreApplication::processEvents();
    }
    ~Saving()
    {
        // Clears panel 1 on the way out, so a result message must be set after the guard is gone.
        f->StatusBar->setPanelText(1, QString());
        QApplication::restoreOverrideCursor();
        QCoreApplication::processEvents();
    }
};
} // namespace

QString TMainForm::shownName() const
{
    // The default picture has no name of its own to offer.
    return m_shown.CurrentFile == DefaultImage ? QString() : m_shown.CurrentFile;
}

QString TMainForm::dialogFolder() const
{
    const QString shown = shownName();
    if (shown.isEmpty())
        return FolderView1->GetCurrentPath();
    // A shown file under the temporary folder was taken out of an archive, so its own folder is no
    // place to save to.
    if (shown.startsWith(TempFolder()))
        return m_steps.inArchive() ? FolderOf(m_steps.archive()) : FolderView1->GetCurrentPath();
    const QString folder = FolderOf(shown);
    return QFileInfo(folder).isDir() ? folder : FolderView1->GetCurrentPath();
}

QString TMainForm::askSaveName(TFileDialog &dialog)
{
    // Where the picture on show lies, under its name with the dialog's extension (an archive's
    // entry: its own name, in the archive's folder); the dialog asks before replacing a file.
    dialog.InitialDir = dialogFolder();
    const QString base = QFileInfo(shownName()).completeBaseName();
    // For example, "/pics/cat.jpg" with DefaultExt "png" offers "cat.png", and "a.b.jpg" offers
    // "a.b.png".
    dialog.FileName = base.isEmpty() ? QString() : base + QLatin1Char('.') + dialog.DefaultExt;
    if (!m_prompts.ExecuteDialog(dialog)) {
        // A cancelled dialog leaves no name behind for the next time it opens.
        dialog.FileName.clear();
        return QString();
    }
    return dialog.FileName;
}

void TMainForm::SaveAsMenuClick()
{
    // Nothing on show would save as an empty file.
    if (!m_shown.CurrentJpeg || m_shown.CurrentJpeg->isEmpty())
        return;
    const QString file = askSaveName(SaveDialog);
    if (file.isEmpty())
        return;
    StatusBar->setPanelText(1, QString()); // the last save's word goes
    // True means the save was fully handled, or cancelled by the user, so no re-encoded save
    // follows.
    if (saveLossless(file))
        return;
    const Saving saving(this, m_cursors[4]);
    m_shown.CurrentJpeg->saveToFile(file);
}

bool TMainForm::saveLossless(const QString &file)
{
    if (!m_shown.losslessApplies())
        return false;
    // Orientation 1 is the picture as stored; any other value needs a lossless transform.
    const int orientation = m_shown.lossless.orientation;
    // Shown as stored and never turned: the ordinary save writes the same bytes.
    if (orientation == 1 && m_shown.CurrentJpeg->hasCompressedData())
        return false;
    QByteArray bytes = m_shown.lossless.source->compressedData();
    if (bytes.isEmpty())
        return false;
    QString done = QStringLiteral("無劣化で保存しました");
    if (orientation != 1) {
        try {
            bytes = TransformJpegLossless(bytes, orientation, false);
        } catch (const ELosslessImperfect &e) {
            // The numbers of pixels that would be cut from the right and bottom edges; either one
            // may be zero.
            const QSize cut = e.trimmed();
            const QString edges = cut.width() && cut.height()
                                      ? QStringLiteral("右端 %1 ﾋﾟｸｾﾙと下端 %2 ﾋﾟｸｾﾙ").arg(cut.width()).arg(cut.height())
                                  : cut.width() ? QStringLiteral("右端 %1 ﾋﾟｸｾﾙ").arg(cut.width())
                                                : QStringLiteral("下端 %1 ﾋﾟｸｾﾙ").arg(cut.height());
            const auto answer = MessageDlg(
                this,
                QStringLiteral("この画像の大きさはJPEGのブロック(%1×%2)の倍数ではありません。\n"
                               "無劣化で回転するには、元の画像の%3を切り取ります。\n\n"
                               "はい: 切り取って無劣化で保存する\nいいえ: 切り取らずに再圧縮して保存する")
                    .arg(e.block().width())
                    .arg(e.block().height())
                    .arg(edges),
                TMsgKind::Confirmation, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            // Cancel saves nothing, yet returns true so the caller does not save either.
            if (answer == QMessageBox::Cancel)
                return true;
            if (answer != QMessageBox::Yes) {
                {
                    const Saving saving(this, m_cursors[4]);
                    m_shown.CurrentJpeg->saveToFile(file);
                }
                StatusBar->setPanelText(1, QStringLiteral("再圧縮で保存しました"));
                return true;
            }
            // Asked again with trimming allowed, which gives up the edges counted in cut.
            bytes = TransformJpegLossless(bytes, orientation, true);
            done = QStringLiteral("端を切り取り、無劣化で保存しました");
        }
    }
    {
        const Saving saving(this, m_cursors[4]);
        // The file is written whole and only takes effect on commit.
        TSafeFile f(file, TSafeFile::Access::Shared);
        f.writeAll(bytes);
        f.commit();
    }
    StatusBar->setPanelText(1, done);
    return true;
}

void TMainForm::SaveOverMenuClick()
{
    if (!m_shown.CurrentJpeg || m_shown.CurrentJpeg->isEmpty())
        return;
    const QString file = askSaveName(SavePNGDialog);
    if (file.isEmpty())
        return;
    const Saving saving(this, m_cursors[4]);
    TBitmap bmp;
    bmp.assign(*m_shown.CurrentJpeg);
    // Deeper formats go to 24 bits per pixel, while palette formats of 8 bits or fewer keep their
    // palette.
    if (bitsPerPixel(bmp.pixelFormat()) > 8)
        bmp.setPixelFormat(TPixelFormat::pf24bit);
    TPNGImage png;
    png.assign(bmp);
    png.saveToFile(file);
}

// Scales w×h to keep its ratio: it is enlarged only when the page is larger on both axes, then
// shrunk to fit each side. For example, 400×300 on 1000×1000 gives 1000×750, and 2000×1000 on
// 800×300 gives 800×400, then 600×300.
QRect TMainForm::PrintRect(int w, int h, int pw, int ph)
{
    // Single precision, as the page geometry has always been reckoned.
    float W = float(w), H = float(h);
    const float R = W / H;
    if (float(pw) > W && float(ph) > H) {
        if (W >= H) {
            W = float(pw);
            H = W / R;
        } else {
            H = float(ph);
            W = H * R;
        }
    }
    if (float(pw) < W) {
        W = float(pw);
        H = W / R;
    }
    if (float(ph) < H) {
        H = float(ph);
        W = H * R;
    }
    // Fractions are cut off, never rounded up, so the rectangle never exceeds the page.
    return QRect(0, 0, int(W), int(H));
}

void TMainForm::PrintMenuClick()
{
    if (!m_shown.CurrentJpeg || m_shown.CurrentJpeg->isEmpty())
        return;
    QPrinter printer(QPrinter::HighResolution);
    if (!PrintDialog1(printer))
        return;
    QPainter painter;
    if (!painter.begin(&printer))
        throw Exception(QStringLiteral("印刷を開始できません"));
    // Measured in device pixels at the printer's own resolution, in the same units as the target
    // rectangle.
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRect target =
        PrintRect(m_shown.CurrentJpeg->width(), m_shown.CurrentJpeg->height(), page.width(), page.height());
    TBitmap bmp;
    bmp.assign(*m_shown.CurrentJpeg);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Drawn at the page's top-left corner at the fitted size, with smoothing for the scaling.
    painter.drawImage(target, bmp.imageView());
    if (!painter.end())
        throw Exception(QStringLiteral("印刷できませんでした"));
}

void TMainForm::Copy1Click()
{
    // Nothing is copied while the picture is hidden.
    if (!Image1->isVisible() || !m_shown.CurrentJpeg || m_shown.CurrentJpeg->isEmpty())
        return;
    TBitmap bmp;
    bmp.assign(*m_shown.CurrentJpeg);
    QGuiApplication::clipboard()->setImage(bmp.toImage());
}
