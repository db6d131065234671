#include "MainUnit.h"

#include "AppPaths.h"
#include "ColorManage.h"
#include "Exceptions.h"
#include "FileKind.h"
#include "FindFile.h"
#include "HelpWindow.h"
#include "LZHPanelUnit1.h"
#include "Picture.h"
#include "Preload.h"
#include "Preloader.h"
#include "SPIs.h"
#include "Splash.h"
#include "StartTrace.h"
#include "StatusBarEx.h"
#include "ToolbarIcons.h"
#include "X11.h"
#include "imouse.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

TMainForm::TMainForm(const QStringList &args, QWidget *parent) : QMainWindow(parent), m_args(args)
{
    TSplash::checkpoint(QStringLiteral("プログラムをロード中です"));
    setWindowTitle(QStringLiteral("Pictlane Type II"));
    // Borderless with a sizing frame: our own title bar, the window manager's resize at the edges.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAcceptDrops(true);
    setMouseTracking(true);
    setContentsMargins(4, 4, 4, 4);
    buildWindow();
    StartMark("window-built");
    FormCreate();
    StartMark("form-created");
    // A child window of ours: the window manager keeps it above this one.
    LZHPanel = std::make_unique<TLZHPanel>(this);
    // Its keys and wheel step as the main window's do.
    LZHPanel->addActions({ArrowMenu1, ArrowMenu2});
    Intellimouse1->Companions.append(LZHPanel.get());
    // The buttons of the title bar, the toolbars and the pane are for the pointer: the arrow
    // keys and Space stay with the picture and the lists.
    for (QToolButton *b : findChildren<QToolButton *>())
        b->setFocusPolicy(Qt::NoFocus);
    LZHPanel->OnOpenMember = [this](const QString &entry, const QString &archive) {
        OpenArchiveMember(entry, archive);
    };
    LZHPanel->OnHide = [this] { leaveArchive(); };
    LZHPanel->OnMovedByUser = [this](const QPoint &at) { ArchivePlace = at; };
}

TMainForm::~TMainForm()
{
    if (m_preload)
        m_preload->forget();
    // The archive window goes after some of what its closing would touch.
    if (LZHPanel) {
        LZHPanel->OnHide = nullptr;
        LZHPanel->OnMovedByUser = nullptr;
    }
    delete m_help; // a window of its own: it goes with ours
}

// ---- life cycle ---------------------------------------------------------------------------

void TMainForm::FormCreate()
{
    TempFiles.clear();
    m_shown.ArchiveOpening = false;
    m_shown.FirstOpen = true;
    TSplash::checkpoint(QStringLiteral("設定を読み込んでいます"));

    LoadSettings();
    StartMark("settings-loaded");
    TSplash::checkpoint(QStringLiteral("設定を読み込んでいます"));
    // Pictures with a profile show in the screen's colours, where a colour manager publishes them.
    SetDisplayProfile(x11::displayProfile(x11::appConnection()));

    // One plug-in manager per process; a second window (tests make several) shares the first's.
    if (!TSPIs::ActiveSPIs()) {
        SPI = new TSPIs(this);
        SPI->SearchOptions = {TSPISearchOption::spsSusieDir, TSPISearchOption::spsAppDir,
                              TSPISearchOption::spsSystemDir};
        SPI->OnSearch = [this](TSPIs &sender, TSPI &spi, bool &accept) { SPISearch(sender, spi, accept); };
    }

    m_shown.CurrentJpeg = std::make_unique<TJPEGImage>();
    DefaultImage = ProgramFolder() + QStringLiteral("def.jpg");
    ArchiveAnchor = QPoint(x() + width() / 2, y() + height() / 2);
    m_helpFile = ProgramFolder() + QStringLiteral("PL2.hlp");
    loadCursors();
    Image1->setCursor(m_cursors[2]);
    ViewRate->setValue(4);
    RestoreToolbars();
    QPalette pal = ScrollBox1->palette();
    pal.setColor(QPalette::Window, ColorToQColor(m_settings.BgColor));
    ScrollBox1->setPalette(pal);
    ScrollBox1->viewport()->setPalette(pal);
    ScrollBox1->viewport()->setAutoFillBackground(true);
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_windowShown) {
        m_windowShown = true;
        // Gone before the first dialog can come up under it.
        TSplash::closeCurrent();
        FormShow();
    }
}

void TMainForm::paintEvent(QPaintEvent *event)
{
    QMainWindow::paintEvent(event);
    // What the first picture does not need waits until it is on the screen: the toolbar's
    // pictures, and once they are painted the plug-ins (a picture that needs them loads them
    // itself). A call queued before the paint would run before it.
    if (!m_painted) {
        m_painted = true;
        // The first paint comes before the window is mapped; the one that puts it on the screen
        // follows the mapping. Pictures asked for in between would hold that one up.
        QMetaObject::invokeMethod(
            this, Guarded([this] { whenExposed(5, 100, [this] { whenOnScreen(); }); }), Qt::QueuedConnection);
    } else if (ToolbarIconsReleased() && !m_pluginsLoaded) {
        QMetaObject::invokeMethod(this, Guarded([this] { LoadPlugins(); }), Qt::QueuedConnection);
    }
}

void TMainForm::whenExposed(int stepMs, int tries, const std::function<void()> &then)
{
    // The window system may take a moment to put the window up, or never say so: then runs
    // after the last try either way.
    if (windowHandle() && !windowHandle()->isExposed() && tries > 0) {
        QTimer::singleShot(stepMs, this, Guarded([this, stepMs, tries, then] { whenExposed(stepMs, tries - 1, then); }));
        return;
    }
    then();
}

void TMainForm::whenOnScreen()
{
    ReleaseToolbarIcons();
    startDesktopPortals();
    // The list came before the first picture did: its neighbours decode ahead from now, so the
    // first step is as quick as the later ones.
    if (!FindFile1->Searching())
        preloadNeighbours();
}

void TMainForm::FormShow()
{
    StartMark("form-show");
    ExplorerClick();
    MaskButtonClick();
    N24Click();
    updateSendTo();
    extendOpenFilter();
    StartMark("form-show-settled");
    // An encrypted picture asks for its passphrase over the window, and a picture read by a
    // plug-in moves the gauge as it comes: both once the window is on screen. A JPEG decodes
    // ahead and shows at once.
    const QString first = m_args.isEmpty() ? m_shown.CurrentFile : m_args.first();
    if (!first.isEmpty() && ExtensionKind(first) != TExtKind::Jpeg) {
        QMetaObject::invokeMethod(this, Guarded([this] {
                                      whenExposed(10, 50, [this] {
                                          repaint();
                                          openFirstReported();
                                      });
                                  }),
                                  Qt::QueuedConnection);
        return;
    }
    openFirstReported();
}

void TMainForm::openFirstReported()
{
    try {
        openFirstImage();
        StartMark("first-opened");
    } catch (const std::exception &e) {
        // Said once the window is up, so the error shows over a window that stays instead of
        // breaking off its showing.
        const QString msg = QString::fromUtf8(e.what());
        QMetaObject::invokeMethod(
            this, [msg] { ReportError(msg); }, Qt::QueuedConnection);
    }
}

void TMainForm::openFirstImage()
{
    if (m_args.isEmpty()) {
        OpenImage(!m_shown.CurrentFile.isEmpty() && QFileInfo(m_shown.CurrentFile).isFile() ? m_shown.CurrentFile
                                                                                            : DefaultImage);
        return;
    }
    const QString path = QFileInfo(m_args.first()).absoluteFilePath();
    if (!QFileInfo(path).isFile()) {
        // Never an empty window without a word: the folder asked for where it can be read.
        const QFileInfo folder(FolderOf(path));
        const bool readable = folder.isDir() && folder.isReadable() && folder.isExecutable();
        if (readable && m_settings.LinkWorkDir)
            linkFolderOf(path);
        throw Exception(folder.isDir() && !readable ? QStringLiteral("ﾌｫﾙﾀﾞを読めません\n") + folder.filePath()
                                                    : QStringLiteral("ﾌｧｲﾙが見つかりません\n") + path);
    }
    LZHPanel->hide();
    openFollowing(path);
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    bool canClose = true;
    FormCloseQuery(canClose);
    if (canClose) {
        LZHPanel->hide(); // the program ends with its main window
        event->accept();
    } else
        event->ignore();
}

void TMainForm::FormCloseQuery(bool &canClose)
{
    m_closing = true;
    canClose = true;
    // Temporary files go and the picture is released even when the settings cannot be written;
    // that error still reaches the message box.
    struct Cleanup {
        TMainForm *f;
        ~Cleanup()
        {
            for (const QString &file : std::as_const(f->TempFiles))
                if (QFileInfo::exists(file))
                    QFile::remove(file);
            f->TempFiles.clear();
            f->shown().CurrentJpeg.reset();
        }
    } cleanup{this};
    // The window's own height is what the next start shows, not the rolled-up title.
    if (RollUpButton && RollUpButton->isChecked()) {
        RollUpButton->setChecked(false);
        RollUpButtonClick();
    }
    // Each store is written even when one before it fails; the first failure is reported.
    std::optional<EInOutError> failure;
    for (void (TMainForm::*save)() : {&TMainForm::SaveSettings, &TMainForm::SaveToolbars, &TMainForm::SaveHistories}) {
        try {
            (this->*save)();
        } catch (const EInOutError &e) {
            if (!failure)
                failure = e;
        }
    }
    if (failure)
        throw *failure;
}

void TMainForm::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &u : event->mimeData()->urls())
        if (u.isLocalFile())
            paths.append(u.toLocalFile());
    event->acceptProposedAction();
    WMDropFiles(paths);
}

void TMainForm::WMDropFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    const QString &path = paths.first();
    LZHPanel->hide();
    if (!QFileInfo(path).isFile())
        return;
    openFollowing(path);
}

void TMainForm::linkFolderOf(const QString &path)
{
    SelectFolder(FolderOf(path));
}

void TMainForm::openFollowing(const QString &path, bool follow)
{
    // The folder first: its search then lands with the picture's place.
    if (follow || m_settings.LinkWorkDir)
        linkFolderOf(path);
    OpenImage(path);
}
