#include "MainUnit.h"
#include "ShView.h"
#include "ShellNamespace.h"

#include "ARCHIVES.h"
#include "AppPaths.h"
#include "ArchivePages.h"
#include "ColorManage.h"
#include "Exif.h"
#include "FileKind.h"
#include "HistMenu.h"
#include "LZHPanelUnit1.h"
#include "Magic.h"
#include "MsgBox.h"
#include "Picture.h"
#include "PictureDialogs.h"
#include "Placement.h"
#include "Preload.h"
#include "Preloader.h"
#include "SPIBmp.h"
#include "SPIs.h"
#include "StatusBarEx.h"
#include "X11.h"
#include "Zoom.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QUrl>

#include <algorithm>

// ---- opening ------------------------------------------------------------------------------

TFileKind TMainForm::ClassifyFile(const QString &path)
{
    return ClassifyFile(path, ExtensionKind(path));
}

TFileKind TMainForm::ClassifyFile(const QString &path, TExtKind kind)
{
    switch (kind) {
    case TExtKind::Jpeg:
    case TExtKind::Jpz:
        return fkJpeg;
    case TExtKind::Archive:
        return fkArchive;
    case TExtKind::Other:
        break;
    }
    const QString ext = AsciiUpper(ExtractFileExt(path));
    if (!ext.isEmpty() && AsciiUpper(TPicture::graphicFilter()).contains(ext))
        return fkPicture;
    return fkForeign;
}

void TMainForm::OpenImage(const QString &path)
{
    // An archive entry always opens: entries of the same name come to the same temporary path,
    // and numbered names are the rule in picture archives.
    if (m_shown.FirstOpen)
        m_shown.FirstOpen = false;
    else if (path == m_shown.CurrentFile && !m_shown.ArchiveOpening) {
        takePlace(path); // on show already, but maybe in a list that came since
        return;
    }
    if (!QFileInfo(path).isFile()) {
        MessageDlg(this, QStringLiteral("ﾌｧｲﾙが見つかりません\n") + path, TMsgKind::Information);
        return;
    }
    const TExtKind ext = ExtensionKind(path);
    // Only JPEG gets by without the plug-ins: every other kind depends on their extensions.
    if (ext != TExtKind::Jpeg && ext != TExtKind::Jpz)
        LoadPlugins();
    switch (ClassifyFile(path, ext)) {
    case fkJpeg:
        if (ext == TExtKind::Jpz)
            openCrypted(path);
        else
            openJpegFile(path);
        break;
    case fkPicture:
        openPictureFile(path);
        break;
    case fkForeign:
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        break;
    case fkArchive:
        ShowArchive(path);
        break;
    }
}

void TMainForm::openCrypted(const QString &path)
{
    auto jpeg = std::make_unique<TJPEGImage>();
    if (!OpenCryptedJpeg(path, *jpeg))
        return;
    m_shown.CurrentJpeg = std::move(jpeg);
    showSteps(path);
}

void TMainForm::openJpegFile(const QString &path)
{
    // Load and decode into a new picture first: a file that fails leaves the picture on show,
    // and the one in memory, as they were.
    TPreload::First first = m_preload ? m_preload->take(path) : TPreload::First();
    // A preview shows the stored corner; a picture meant turned shows whole, upright.
    if (!first.preview.isEmpty() && orientationOf(path) == 1) {
        showPreview(path, std::move(first.preview));
        return;
    }
    std::unique_ptr<TJPEGImage> jpeg = std::move(first.picture);
    if (!jpeg && m_preloader)
        jpeg = m_preloader->take(path);
    if (jpeg) {
        prepareForView(*jpeg); // the first picture may come decoded at a scale only
        showJpeg(path, std::move(jpeg));
        return;
    }
    try {
        openJpeg(path);
    } catch (const Exception &) {
        // Named .jpg but something else inside (a PNG, a WebP as browsers save them).
        const TMagicFormat content = SniffFile(path);
        if (content == TMagicFormat::Jpeg || content == TMagicFormat::Unknown)
            throw;
        openPicture(path, content);
    }
}

void TMainForm::openPictureFile(const QString &path)
{
    try {
        // BMP by the native reader, everything else through the image plug-ins.
        openPicture(path, TMagicFormat::Unknown);
    } catch (const EInvalidGraphic &) {
        // A JPEG under another name.
        if (SniffFile(path) != TMagicFormat::Jpeg)
            throw;
        openJpeg(path);
    }
}

void TMainForm::openJpeg(const QString &path)
{
    auto jpeg = std::make_unique<TJPEGImage>();
    jpeg->loadFromFile(path);
    prepareForView(*jpeg);
    showJpeg(path, std::move(jpeg));
}

void TMainForm::prepareForView(TJPEGImage &jpeg)
{
    // A picture beyond the memory budget is drawn part by part as the view needs it. One fitted
    // into a smaller view needs only the view's pixels (the whole come when a zoom asks for them);
    // one shown turned is turned from the whole.
    if (jpeg.oversized() || jpeg.hasBitmap())
        return;
    const QSize picture(jpeg.width(), jpeg.height());
    const QSize fitted = fitting() ? FitSize(picture, viewPixels()) : picture;
    if (fitted != picture && (!m_settings.AutoRotate || jpeg.exifOrientation() == 1))
        jpeg.prepareShrunk(fitted);
    else
        jpeg.DIBNeeded();
}

int TMainForm::orientationOf(const QString &path) const
{
    if (!m_settings.AutoRotate)
        return 1;
    QFile f(path);
    // EXIF sits in the first segments; 64 KB hold them on every camera we know.
    return f.open(QIODevice::ReadOnly) ? ExifOrientation(f.read(65536)) : 1;
}

void TMainForm::reshowCurrent()
{
    if (m_shown.CurrentFile.isEmpty() || !QFileInfo(m_shown.CurrentFile).isFile())
        return;
    m_shown.FirstOpen = true; // the same name opens again
    OpenImage(m_shown.CurrentFile);
}

void TMainForm::showJpeg(const QString &path, std::unique_ptr<TJPEGImage> jpeg)
{
    // Decoded ahead before the settings were read, or for another display profile: again.
    jpeg->setColorManaged(m_settings.ColorManage);
    // The file's bytes stay at hand: a turned picture saves from them without loss.
    std::unique_ptr<TJPEGImage> source = jpeg->hasCompressedData() ? jpeg->compressedOnly() : nullptr;
    // Upright as the camera meant it; saving then writes what is shown, turned losslessly.
    const int orientation = !m_settings.AutoRotate || jpeg->oversized() ? 1 : jpeg->exifOrientation();
    const bool damaged = jpeg->damaged();
    if (orientation != 1) {
        auto upright = std::make_unique<TJPEGImage>();
        upright->assign(OrientBitmap(jpeg->bitmap(), orientation));
        jpeg = std::move(upright);
    }
    std::unique_ptr<TJPEGImage> old = std::exchange(m_shown.CurrentJpeg, std::move(jpeg));
    showSteps(path);
    if (damaged)
        noteDamage(path);
    m_shown.keepLossless(std::move(source), orientation);
    // Once the view has let go of it too, the last owner frees it, off this thread.
    LetGo(std::move(old));
}

void TMainForm::openPicture(const QString &path, TMagicFormat content)
{
    LoadPlugins(); // also for a file that came as a JPEG by its name
    TSPIBitmap bmp;
    bmp.ReadAnimation = true;
    bmp.OnProgress = [this](TGraphic &sender, TProgressStage stage, int percent, bool redraw, const QRect &r,
                            const QString &msg) { PluginProgress(sender, stage, percent, redraw, r, msg); };
    try {
        bmp.loadFromFile(path);
    } catch (const EInvalidGraphic &) {
        // Nothing reads it: say what it is, so the user knows what is missing.
        if (content == TMagicFormat::Unknown)
            content = SniffFile(path);
        if (content == TMagicFormat::Unknown || content == TMagicFormat::Jpeg)
            throw;
        throw EInvalidGraphic(QStringLiteral("%1 形式の画像ですが、読み込めませんでした。\n"
                                             "(読み込むﾌﾟﾗｸﾞｲﾝがないか、ﾌｧｲﾙが壊れています)\n%2")
                                  .arg(FormatName(content), path));
    }
    if (m_settings.ColorManage)
        ConvertToDisplay(bmp, bmp.IccProfile);
    auto jpeg = std::make_unique<TJPEGImage>();
    jpeg->assign(bmp);
    m_shown.CurrentJpeg = std::move(jpeg);
    showSteps(path);
    if (std::unique_ptr<TFrameSource> animation = bmp.takeAnimation())
        startAnimation(std::move(animation), bmp.IccProfile);
    if (bmp.isDamaged())
        noteDamage(path);
}

void TMainForm::noteDamage(const QString &path)
{
    StatusBar->setPanelText(1, QFileInfo(path).fileName() + QStringLiteral(": ﾌｧｲﾙが壊れています。読めたところまで表示しています"));
}

void TMainForm::showPreview(const QString &path, TBitmap preview)
{
    // Until the whole picture arrives, the picture in memory holds the header only (a command
    // that needs its pixels decodes them itself) and the view shows the preview.
    auto placeholder = std::make_unique<TJPEGImage>();
    placeholder->loadFromFile(path);
    const TPreviewGraphic shown(std::move(preview), placeholder->width(), placeholder->height());
    std::unique_ptr<TJPEGImage> source = placeholder->compressedOnly();
    m_shown.CurrentJpeg = std::move(placeholder);
    showSteps(path, &shown);
    m_shown.keepLossless(std::move(source), 1);
    m_preload->whenDone(this, [this, waiting = m_shown.CurrentJpeg.get()](std::unique_ptr<TJPEGImage> whole) {
        // A newer picture wins.
        if (!m_shown.CurrentJpeg || m_shown.CurrentJpeg.get() != waiting)
            return;
        // A command that needed the pixels meanwhile (copy, print, save, rotation) decoded or
        // replaced them itself: keep those. Either way the view leaves the preview now.
        if (!m_shown.CurrentJpeg->hasBitmap()) {
            if (whole) {
                whole->setColorManaged(m_settings.ColorManage);
                m_shown.CurrentJpeg = std::move(whole);
            }
            else
                m_shown.CurrentJpeg->DIBNeeded(); // decoding failed over there: fail here, with the message
        }
        Image1->picture().assign(m_shown.CurrentJpeg.get());
    });
}

void TMainForm::showSteps(const QString &path, const TGraphic *shown)
{
    stopAnimation();
    m_shown.changed();
    Image1->picture().assign(shown ? shown : m_shown.CurrentJpeg.get());
    const QString shownAs = m_shown.ArchiveEntry.isEmpty() ? path : m_shown.ArchiveEntry;
    Image1->setToolTip(shownAs);
    m_shown.CurrentFile = path;
    StatusBar->setPanelText(1, QString()); // a note belongs to the picture it was about
    StatusBar->setPanelText(2, shownAs);
    if (!m_settings.FixedScale)
        ViewRate->setValue(4);
    TrackBar1Change();
    if (path != DefaultImage && !m_shown.ArchiveOpening)
        History->AddHistory(path);
    // An archive's picture is read from a temporary copy that goes: nothing to copy or move.
    enableShell(!m_shown.ArchiveOpening && QFileInfo(path).isFile());
    takePlace(path);
    ++m_settings.GlobalCounter;
    refreshInfo();
}

void TMainForm::clearView()
{
    stopAnimation();
    m_shown.changed();
    std::unique_ptr<TJPEGImage> old = std::exchange(m_shown.CurrentJpeg, std::make_unique<TJPEGImage>());
    Image1->picture().assign(nullptr);
    Image1->setToolTip(QString());
    m_shown.lossless = {};
    m_shown.CurrentFile.clear();
    StatusBar->setPanelText(2, QString());
    TrackBar1Change();
    enableShell(false);
    LetGo(std::move(old));
    refreshInfo();
}

void TMainForm::Open1Click()
{
    LoadPlugins();
    extendOpenFilter(); // with every plug-in's formats, also those found since
    OpenDialog1.InitialDir = dialogFolder();
    // Cleared before it shows: a cancel must not leave an earlier choice to decide IniDir.
    OpenDialog1.FileName.clear();
    if (!m_prompts.ExecuteDialog(OpenDialog1))
        return;
    openFollowing(OpenDialog1.FileName, m_settings.LinkDir);
}

// ---- archives -----------------------------------------------------------------------------

void TMainForm::ShowArchive(const QString &path)
{
    // Never an empty window without a word; the window on show, if any, stays as it was.
    const QStringList names = TArchivePages::List(path, winId());
    m_archive.opened(path);
    LZHPanel->ListView->clear();
    // Where the user put it; else beside the window, on the side with room, level with the view;
    // else at the anchor. Wholly on the screen, whichever.
    QPoint place = ArchiveAnchor;
    if (ArchivePlace)
        place = *ArchivePlace;
    else if (const QScreen *screen = this->screen())
        place = BesideWindow(frameGeometry(), screen->availableGeometry(), LZHPanel->width(),
                             ScrollBox1->mapToGlobal(QPoint(0, 0)).y())
                    .value_or(ArchiveAnchor);
    LZHPanel->placeAt(KeepOnScreen(QRect(place, LZHPanel->size())).topLeft());
    LZHPanel->setWindowTitle(path);
    QStringList pictures;
    for (const QString &name : names) {
        const TFileKind kind = ClassifyFile(name);
        LZHPanel->AddEntry(name, kind == fkForeign ? 1 : 0);
        if (kind == fkJpeg || kind == fkPicture)
            pictures.append(name);
    }
    // Its pictures are what previous and next go through now, in the order a file manager shows
    // (2.jpg before 10.jpg).
    std::sort(pictures.begin(), pictures.end(),
              [](const QString &a, const QString &b) { return CompareFileNames(a, b) < 0; });
    m_steps.enterArchive(path, pictures);
    enableSteps(!pictures.isEmpty());
    showCounter();
    updateHints();
    if (xcb_connection_t *c = x11::appConnection(); c && !LZHPanel->isVisible())
        x11::setSkipTaskbar(c, uint32_t(LZHPanel->winId()));
    LZHPanel->show();
    LZHPanel->raise();
    // Its first page at once, as a book opens, not the picture from before until a key.
    if (!pictures.isEmpty()) {
        m_steps.step(+1, int(pictures.size()));
        ShowListEntry();
    }
}

namespace {
// An extracted entry while it opens, and what becomes of its copy afterwards: another program
// may still hold a file handed to it, and a nested archive is read again when one of its entries
// is opened, so both stay until exit; a picture has been read into memory.
struct ArchiveOpening {
    TMainForm &form;
    QString path;
    ArchiveOpening(TMainForm &f, const QString &p, const QString &shownAs) : form(f), path(p)
    {
        form.shown().ArchiveOpening = true;
        form.shown().ArchiveEntry = shownAs;
    }
    ~ArchiveOpening()
    {
        form.shown().ArchiveOpening = false;
        form.shown().ArchiveEntry.clear();
        if (!QFileInfo(path).isFile())
            return;
        const TFileKind kind = TMainForm::ClassifyFile(path);
        if (kind != fkForeign && kind != fkArchive)
            QFile::remove(path);
        else if (!form.TempFiles.contains(path))
            form.TempFiles.append(path);
    }
};
} // namespace

void TMainForm::OpenArchiveMember(const QString &entry, const QString &archive)
{
    if (archive == m_steps.archive()) {
        m_steps.takePlace(int(m_steps.archivePictures().indexOf(entry)) + 1);
        showCounter();
        updateHints();
    }
    const auto ask = [&](bool again) { return m_prompts.AskArchivePassword(archive, entry, again); };
    const QString path = m_archive.extract(archive, entry, TempFolder(), winId(), ask);
    if (path.isEmpty())
        return;
    // A failed extraction shows as the missing file.
    const ArchiveOpening opening(*this, path, QFileInfo(archive).fileName() + QStringLiteral(" – ") + entry);
    OpenImage(path);
}

void TMainForm::LoadPlugins()
{
    if (m_pluginsLoaded)
        return;
    m_pluginsLoaded = true;
    if (SPI)
        SPI->Loaded();
    extendOpenFilter();
}

void TMainForm::extendOpenFilter()
{
    // What opens: the plug-ins' formats as they name them, not the registry's (which keeps one
    // extension of each and formats nothing here reads).
    QList<TFormatPatterns> plugins;
    if (const TSPIs *spis = TSPIs::ActiveSPIs()) {
        for (int i = 0; i < spis->Count(); ++i) {
            if (const auto *in = dynamic_cast<const TInSPI *>(spis->Items(i)))
                for (qsizetype k = 0; k < in->Extensions.size(); ++k)
                    plugins.append({in->Extensions[k], in->Descriptions.value(k)});
        }
    }
    OpenDialog1.Filter = OpenDialogFilter(plugins);
}

void TMainForm::SPISearch(TSPIs &, TSPI &spi, bool &accept)
{
    accept = dynamic_cast<TInSPI *>(&spi) != nullptr;
}

void TMainForm::PluginProgress(TGraphic &, TProgressStage, int percent, bool, const QRect &, const QString &)
{
    StatusBar->setGauge(percent < 95 ? percent : 0);
    StatusBar->repaint();
}
