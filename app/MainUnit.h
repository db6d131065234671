#pragma once
// TMainForm: the main window. Opens a picture by path (command line, drop, open dialog), shows it
// in the scrollable view with zoom, scrolling, drag-scrolling and rotation. Everything runs on the
// user-interface thread; long commands let pending events run, so input may arrive meanwhile.
//
// One class, its definitions in one file per concern; each section below names its file:
//   MainUnit.cpp          life cycle, first picture, drops
//   MainUnitBuild.cpp     building the window: controls, menus, toolbars, dialogs
//   MainUnitSettings.cpp  settings load and save (the table: Settings.cpp), file type, toolbar
//                         layout, keys
//   MainUnitOpen.cpp      the open road: classify, open, preview, plug-ins, archives
//   MainUnitView.cpp      zoom, scrolling, drag-scrolling, mouse on the view, the pane switch
//   MainUnitRotate.cpp    rotation
//   MainUnitSave.cpp      saving as JPEG and PNG, printing, the clipboard
//   MainUnitCrypt.cpp     the encrypted JPEG: save, open, the temporary folder
//   MainUnitFrame.cpp     the frame: resize edges, the title bar's icon and window menu, the view
//                         menu's toggles, help and the tip of the day
//   MainUnitPane.cpp      the browsing pane: folder combo, folder tree (and its change), file list,
//                         its buttons
//   MainUnitNavigate.cpp  the folder's pictures: search, previous/next, slideshow, wheel, Delete
//   MainUnitHistory.cpp   reopen list and favourites
//   MainUnitShell.cpp     file operations on the picture on show, undo, tools, context menu
//   MainUnitDesktop.cpp   wallpaper, screen capture on the hot key, the home page
//   MainUnitSetting.cpp   the settings dialog's exchange
//   MainUnitFullScreen.cpp the view's usual keys, the whole screen
//   MainUnitInfo.cpp      the picture's information window
//   MainUnitAnimation.cpp animated pictures: playing, pausing, frame by frame
//   MainUnitThumbnails.cpp the file list's thumbnails
//
// The state of each concern lives in an object of its own, with its own tests: the settings
// (Settings.h), the picture on show (Shown.h), stepping and the slideshow (Steps.h), the frame
// (Frame.h), the desktop (DesktopState.h), the archive on show (ArchivePages.h) and how the
// commands ask (Prompts.h). Public fields are the window's controls and the fields it is known by.

#include "ArchivePages.h"
#include "Bitmap.h"
#include "DesktopState.h"
#include "FileKind.h"
#include "Frame.h"
#include "Image.h"
#include "JPEG.h"
#include "Magic.h"
#include "Prompts.h"
#include "RepeatGate.h"
#include "SecretText.h"
#include "Settings.h"
#include "ShellOps.h"
#include "Shown.h"
#include "Steps.h"
#include "ViewKeys.h"

#include <QCursor>
#include <QImage>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <optional>
#include <span>
#include <variant>

class QAction;
class TPortalHotKey;
class QActionGroup;
class QLabel;
class QMenu;
class QScrollArea;
class QSlider;
class QSplitter;
class QTimer;
class QToolBar;
class QToolButton;
class TSSImage;
class QPrinter;
class QProgressBar;
class TBlowFish;
class TPreload;
class TSPIs;
class TSPI;
class TStatusBarEx;
class TTitleBar;
class TLZHPanel;
class TComboView;
class TFileView;
class TFolderView;
class TFindFile;
class TFFMonitor;
class TIntelliMouse;
class TPreloader;
class THistoryMenu;
class TFileOperation;
class TContextMenuEx;
class TDropSourceEx;
class TWallChanger;
class THookHotKey;
class TMailAndHP;
class THelpWindow;
class TKeyForm;
class TFullScreen;
class TInfoForm;
class TAnimationPlayer;
class TThumbnailQueue;
enum class TThumbKind;
class TFrameSource;
struct TPictureFacts;
class TRegIniFile;
enum class TCaptureKind;

class TMainForm;

enum TFileKind { fkJpeg = 0, fkPicture = 1, fkForeign = 2, fkArchive = 3 };

class TMainForm : public QMainWindow {
public:
    // ---- life cycle (MainUnit.cpp)
    // args: the command line without the program name; only the first is used.
    explicit TMainForm(const QStringList &args = {}, QWidget *parent = nullptr);
    ~TMainForm() override;
    void FormCreate();
    void FormShow();
    void FormCloseQuery(bool &canClose);
    void WMDropFiles(const QStringList &paths);

    // ---- settings (MainUnitSettings.cpp)
    // The registry key of all settings, and the picture a start with these arguments shows
    // first (the first argument, else the last picture if it is still there, else def.jpg
    // in programFolder). Both work before the application object exists.
    static const QString SettingsKey;
    static QString FirstPicture(const QStringList &args, const QString &programFolder);
    // The size the first picture is fitted into (the window's, a large screen's for a maximised
    // one), or none where the window starts at 1:1; also before the application object exists.
    static QSize FirstFitInto();
    // Reads every setting from the registry and applies it; unreadable values take defaults.
    void LoadSettings();
    // Writes every setting back. Throws EInOutError; the store is then left as it was.
    void SaveSettings();
    // Writes (true) or removes (false) the encrypted-JPEG file type in the class registry.
    static void RegisterJpzType(bool on);
    void RestoreToolbars();
    void SaveToolbars();
    // SKey1 as used: six capital letters, each invalid or missing one replaced by the default's.
    static QString NormalizeKeys(const QString &keys);

    // ---- the open road (MainUnitOpen.cpp)
    static TFileKind ClassifyFile(const QString &path);
    static TFileKind ClassifyFile(const QString &path, TExtKind kind);
    void OpenImage(const QString &path);
    void Open1Click();
    // Lists an archive in the archive window (beside the view where the screen has room, else at
    // ArchiveAnchor; where the user moved it, there); its pictures, in name order,
    // become what previous and next step through. Throws EArchiver when its module is missing.
    void ShowArchive(const QString &path);
    // Extracts one entry into the temporary folder and opens it; pictures are deleted once
    // read, other files (handed to another program) at exit. Throws EArchiver when the
    // temporary folder has no room for it.
    void OpenArchiveMember(const QString &entry, const QString &archive);
    // The image plug-ins; only import plug-ins are kept. They are searched once, right after the
    // first picture is on screen, or earlier when something needs them (LoadPlugins).
    void LoadPlugins();
    void SPISearch(TSPIs &sender, TSPI &spi, bool &accept);
    // Progress of a plug-in load: the gauge follows up to 95 %, then drops back to 0.
    void PluginProgress(TGraphic &sender, TProgressStage stage, int percent, bool redrawNow, const QRect &r,
                        const QString &msg);

    // ---- view (MainUnitView.cpp)
    void TrackBar1Change();
    // "画面に合わせる": pictures larger than the view shown whole (a setting; leaving it by any zoom).
    void FitMenuClick();
    // "全画面表示" (F11): the picture alone on the whole screen, fitted; F11, Escape or a double
    // click bring the window back as it was.
    void FullScreenMenuClick();
    // "情報" (I over the picture): the picture on show, its file and its EXIF data in words
    // (MainUnitInfo.cpp).
    void InfoMenuClick();
    void Z1Click(QAction *item);
    void k1Click();
    void ViewRateEnter();
    void ScrollBox1MouseDown(QWidget *sender, Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y);
    void Image1MouseMove(Qt::KeyboardModifiers shift, int x, int y);
    void Image1MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void RScrollClick();
    void LScrollClick();
    void UScrollClick();
    void DScrollClick();
    void ExplorerClick();
    // The size of the image control for a W x H picture at zoom position pos (0..8).
    static QSize ZoomSize(int pos, int w, int h);

    // ---- rotation (MainUnitRotate.cpp)
    void Rotate1Click() { RotatePicture(90); }
    void Rotate2Click() { RotatePicture(180); }
    void Rotate3Click() { RotatePicture(270); }
    void Rotate4Click();
    // Turns the picture on show; a picture opened or turned while it runs is left alone.
    void RotatePicture(int degrees);

    // ---- saving, printing, clipboard (MainUnitSave.cpp)
    void SaveAsMenuClick();   // as JPEG, Ctrl+S
    void SaveOverMenuClick(); // as PNG, Ctrl+P
    void PrintMenuClick();
    void Copy1Click();
    // Where a W x H picture lands on a PW x PH printable page: enlarged to the page, then
    // fitted, aspect kept, anchored top left.
    static QRect PrintRect(int w, int h, int pw, int ph);

    // ---- encrypted JPEG (MainUnitCrypt.cpp)
    // "暗号化JPEGに保存": asks for a .jpz name and the passphrase, then writes the picture on show
    // enciphered there. Does nothing without a picture. Throws EInOutError.
    void CryptSaveMenuClick();
    // The open path for ".jpz": asks for the passphrase, deciphers into memory and loads and
    // decodes the result into into. A passphrase whose result does not load or decode, for
    // whatever reason, is said to be wrong and asked again; false when cancelled.
    bool OpenCryptedJpeg(const QString &path, TJPEGImage &into);
    // The program's private temporary folder (extracted archive entries live there).
    static QString TempFolder();

    // ---- the browsing pane (MainUnitPane.cpp)
    // Selects a folder in the folder tree (nothing changes for one the tree cannot show).
    void SelectFolder(const QString &folder);
    void FolderView1Change();
    // The pane's height is kept when the user drags the splitter below it, while it is open.
    void Panel1Resize();
    void ViewMode0Click();
    void ViewMode1Click();
    void ViewMode2Click();
    void UpButtonClick();
    void MaskButtonClick();
    // A click or Enter on a picture or archive in the list opens it; a double click opens any file.
    void FileView1Click();
    void FileView1DblClick();
    void FileView1KeyDown(int key, Qt::KeyboardModifiers shift);
    // Every press in the list moves the archive window's anchor to 15 pixels below it.
    void FileView1MouseDown(QPoint globalPos);

    // ---- the folder's pictures (MainUnitNavigate.cpp)
    // The search list (FindFile1->Files) holds the pictures of the tree's folder that match Mask;
    // Steps holds the place of the one on show in it. While the archive window is open, the steps
    // go through its pictures instead (stepList()).
    void FindFile1AfterExecute();
    const QStringList &stepList() const;
    // A picture opened by any road but a step: its entry in the search list becomes the place
    // (0 when it has none), or will when the running search lands.
    void takePlace(const QString &path);
    // Back to the folder's pictures, the one on show keeping its place where it is one of them.
    void leaveArchive();
    // Comics read from right to left: in an archive, the left arrow (and Shift+K) turns forward.
    void RightToLeftMenuClick();
    void Arrow1Click();
    void Arrow2Click();
    // Shows the entry at m_steps.Label1Tag, wrapping below 1 to the last and past the end to the first.
    void ShowListEntry();
    void AutoButtonClick();
    void AutoMenuClick() { AutoButtonClick(); }
    void TimerTimer();
    // Delete: the file selected in the list goes to the Trash, after a question.
    void N21Click();
    // Backspace: up one folder, when Up is enabled.
    void N25Click();
    void MonFFChange();
    // The wheel, in whole notches (D), the pointer at client (X, Y).
    void Intellimouse1wheel(int X, int Y, int D);

    // ---- reopen list and favourites (MainUnitHistory.cpp)
    void AddfavoriteFileClick();
    void AddfavoriteFolderClick();
    // A picked reopen or favourite file opens when it is there, else a message says so.
    void HistoryHistorySelected(const QString &FileName);
    void FavoriteFileHistorySelected(const QString &FileName) { HistoryHistorySelected(FileName); }
    void FavoriteFolderHistorySelected(const QString &FileName);
    // Clear the reopen list, the favourite files, the favourite folders, after a question.
    void N36Click();
    void N37Click();
    void N38Click();
    // The three lists move to the menu that opens.
    void FavoritePopupMenuPopup();
    void FileMenuPopup();
    // Writes the three lists. Throws EInOutError (after trying all three).
    void SaveHistories();

    // ---- file operations on the picture on show (MainUnitShell.cpp)
    // Copy, move and rename ask for the destination; CurrentFile follows a move or rename only
    // when it was carried out.
    void FileCopyButtonClick();
    void FileMoveButtonClick();
    void FileRenameButtonClick();
    void FileDeleteButtonClick();
    void SendToMenuClick();
    void ToolMenu1Click();
    void ToolMenu2Click();
    void ToolMenu3Click();
    // The tools submenu opens: each tool is enabled when its file is there.
    void N24Click();
    // Takes back the last move, rename or move to the Trash (Ctrl+Shift+Z).
    void UndoMenuClick();
    // The five shell commands and their menu, all on or all off.
    void enableShell(bool on);
    // The send-to button follows whether SendToExe is there.
    void updateSendTo();

    // ---- wallpaper, capture, home page (MainUnitDesktop.cpp)
    // The picture on show becomes the wallpaper, after the question. Throws EInOutError when
    // "Wall.bmp" cannot be written.
    void WallmenuClick();
    // Writes picture as the BMP file the wallpaper shows. Throws EInOutError; file is then as it was.
    static void WriteWallpaper(const TGraphic &picture, const QString &file);
    // Arms a capture of the whole screen (1) or the window in front (2) for the next Alt+F10,
    // after the question, and minimises the window. Says why instead when the hot key is not ours.
    // Through the desktop's portals (Wayland) the window hides instead, the question names the key
    // the desktop bound, and without a key the capture is asked for at once.
    void DeskTopCaptClick(int tag);
    void ToolbarButton9714Click(int tag) { DeskTopCaptClick(tag); }
    void HookHotKey1HotKey(int Index);
    // The screen and the key through the desktop's portals (as on Wayland).
    void usePortals();
    // Asks the portals for the screen and the key; once, after the first paint.
    void startDesktopPortals();
    void Toolbar972MenuClick();
    void TeamKorvane1Click();

    // ---- the settings dialog (MainUnitSetting.cpp)
    // Fills TKeyForm from the window (on its version page for ﾊﾞｰｼﾞｮﾝ情報), shows it and on OK
    // takes every value back in the dialog's order; Cancel changes nothing.
    void SettingMenuClick(bool versionPage = false);

    // ---- window frame (MainUnitFrame.cpp)
    // A click on the icon opens the window menu below it; a double click there closes.
    void Image2Click();
    void PopupMenu1Popup();
    // Maximises or restores, the button's picture and hint following.
    void WinStateButtonClick();
    // A double click on the caption: WinStateButtonClick while the button is enabled.
    void Panel11DblClick();
    // Rolls the window up to its title (28 pixels, status bar hidden, minimise and maximise
    // off) and back down to the height and status bar it had.
    void RollUpButtonClick();
    void AppEvents1Activate();
    void AppEvents1Deactivate();
    // The help file's contents in the help window.
    void HelpMenuClick();
    // The tip of the day.
    void TechMenuClick();
    // The view and settings menu opens: its check marks from the states they stand for.
    void ModeMenuPopup();
    void ToolBarMenuClick();
    void Toolbar971MenuClick() { toggleBar(Toolbar971); }
    void Toolbar974MenuClick() { toggleBar(Toolbar974); }
    void Toolbar975MenuClick() { toggleBar(Toolbar975); }
    void Toolbar976MenuClick() { toggleBar(Toolbar976); }
    void SBarVisibleClick();
    void ChipHintMenuClick();
    void FileCountMenuClick();
    void AutoRotateMenuClick();
    void ColorManageMenuClick();
    void MaximizeMenuClick();
    void MiniMizeButtonClick();
    void ExitButtonClick();
    void N15Click(); // "閉じる(&C)"

    // ---- the concerns' state, each in an object of its own
    // The settings, read at start and written at exit (Settings.h).
    TSettings &settings() { return m_settings; }
    const TSettings &settings() const { return m_settings; }
    // The picture on show, its file and the open road's state (Shown.h).
    TShownPicture &shown() { return m_shown; }
    // The animation playing (or paused) in the view; null or inactive for a still.
    const TAnimationPlayer *animation() const { return m_animation; }
    const TShownPicture &shown() const { return m_shown; }
    // Where stepping through the folder's or an archive's pictures stands (Steps.h).
    TSteps &steps() { return m_steps; }
    const TSteps &steps() const { return m_steps; }
    // The wallpaper file, the hot key and an armed capture (DesktopState.h).
    TDesktopState &desktop() { return m_desktop; }
    // How the commands ask (made in MainUnitBuild.cpp); tests answer instead of a person.
    TPrompts &prompts() { return m_prompts; }
    // The first picture, decoded ahead while the window came up (main() owns it).
    void setPreload(TPreload *first) { m_preload = first; }
    // The neighbours of the picture on show, decoded ahead; null once stopped.
    TPreloader *preloader() { return m_preloader.get(); }
    void stopDecodingAhead();
    void setHelpFile(const QString &file) { m_helpFile = file; }

    // ---- fields of the window
    // The window's file dialogs, kept between uses: the open dialog, the picture save dialogs
    // (with preview) for JPEG and PNG, and the save dialog of the encrypted JPEG.
    TFileDialog OpenDialog1, SaveDialog, SavePNGDialog, SaveCryptDialog;
    // The printer dialog: false when cancelled.
    std::function<bool(QPrinter &printer)> PrintDialog1;
    QString DefaultImage;
    QStringList TempFiles;
    bool Dragging = false;
    int DragX = 0;
    int DragY = 0;
    QPoint ArchiveAnchor;
    // Where the user moved the archive window to: it stays there until the program ends.
    std::optional<QPoint> ArchivePlace;
    // The capture kind armed for the next hot key: 1 screen, 2 front window.
    int Tag = 0;
    // The passphrase last confirmed in the passphrase dialog, offered the next time; in memory
    // only, wiped at exit.
    TSecretText LastPass;
    bool GrayScale = false; // the grey-scale option of captured pictures, off at every start

    // ---- controls (made in MainUnitBuild.cpp)
    TTitleBar *Bar1 = nullptr;
    TSSImage *Image2 = nullptr;
    QLabel *DRLabel1 = nullptr;
    QLabel *Panel15 = nullptr;
    QToolBar *Toolbar971 = nullptr;
    QLabel *Label1 = nullptr;
    QToolButton *Arrow1 = nullptr, *Arrow2 = nullptr, *AutoButton = nullptr;
    QAction *AutoMenu = nullptr;
    QAction *N21 = nullptr, *N25 = nullptr;
    QTimer *Timer = nullptr;
    TFindFile *FindFile1 = nullptr;
    TFFMonitor *Mon = nullptr;
    TIntelliMouse *Intellimouse1 = nullptr;
    THistoryMenu *History = nullptr, *FavoriteFolder = nullptr, *FavoriteFile = nullptr;
    QAction *Reopen = nullptr, *FavoriteFolderMenu = nullptr, *FavoriteFileMenu = nullptr;
    QAction *Reopen2 = nullptr, *FavoriteFolderMenu2 = nullptr, *FavoriteFileMenu2 = nullptr;
    QMenu *FavoritePopupMenu = nullptr;
    QMenu *ModeMenu = nullptr;
    QAction *N36 = nullptr, *N37 = nullptr, *N38 = nullptr;
    QToolBar *Toolbar976 = nullptr;
    QAction *FileCopyButton = nullptr, *FileMoveButton = nullptr, *FileRenameButton = nullptr;
    QAction *FileDeleteButton = nullptr, *SendToButton = nullptr;
    QMenu *ShellMenu = nullptr;
    QAction *SendToMenu = nullptr, *UndoMenu = nullptr;
    QAction *ToolMenu1 = nullptr, *ToolMenu2 = nullptr, *ToolMenu3 = nullptr;
    TFileOperation *FileOp1 = nullptr;
    TContextMenuEx *ContextMenuEx1 = nullptr;
    TDropSourceEx *DropSourceEx1 = nullptr;
    TWallChanger *WallChanger = nullptr;
    THookHotKey *HookHotKey1 = nullptr;
    TPortalHotKey *PortalHotKey1 = nullptr;
    TMailAndHP *MailAndHP1 = nullptr;
    QToolBar *Toolbar972 = nullptr;
    QAction *Wallmenu = nullptr, *ToolbarButton971 = nullptr;
    QAction *DeskTopCapt = nullptr, *WindowCapt = nullptr;
    QAction *ToolbarButton9714 = nullptr, *ToolbarButton9715 = nullptr;
    QAction *Toolbar972Menu = nullptr, *TeamKorvane1 = nullptr;
    QToolBar *Toolbar973 = nullptr;
    QToolBar *Toolbar974 = nullptr;
    QToolBar *Toolbar975 = nullptr;
    QToolButton *Explorer = nullptr;
    QSlider *ViewRate = nullptr;
    QToolButton *RotateButton = nullptr;
    QMenu *FileMenu = nullptr;
    QMenu *ExtMenu = nullptr;
    QMenu *k1 = nullptr;
    QAction *Z[9] = {};
    QAction *Open1 = nullptr;
    QAction *RScroll = nullptr, *LScroll = nullptr, *UScroll = nullptr, *DScroll = nullptr;
    QAction *BigMenu = nullptr, *N8 = nullptr; // Insert, Shift+Insert
    // Previous and next picture: the hidden slideshow keys and the file menu's items.
    QAction *ArrowMenu1 = nullptr, *ArrowMenu2 = nullptr, *ArrowMenu1B = nullptr, *ArrowMenu2B = nullptr;
    QSplitter *Panel13 = nullptr;
    QWidget *Panel1 = nullptr;
    QSplitter *Splitter1 = nullptr;
    QWidget *Panel5 = nullptr, *Panel7 = nullptr, *Panel8 = nullptr;
    TComboView *ComboView1 = nullptr;
    TFolderView *FolderView1 = nullptr;
    TFileView *FileView1 = nullptr;
    // What makes the large icons' pictures (null until the pane first shows them).
    TThumbnailQueue *thumbnails() const { return m_thumbnails; }
    QToolButton *UpButton = nullptr, *MaskButton = nullptr;
    QToolButton *ViewMode0 = nullptr, *ViewMode1 = nullptr, *ViewMode2 = nullptr;
    QScrollArea *ScrollBox1 = nullptr;
    TImage *Image1 = nullptr;
    TStatusBarEx *StatusBar = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    TBlowFish *BF1 = nullptr;
    TSPIs *SPI = nullptr;
    QAction *CryptSaveMenu = nullptr, *N28 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *NormalizeMenu = nullptr, *MaximizeMenu = nullptr;
    QWidget *Panel10 = nullptr;
    QToolButton *ToolbarButton972 = nullptr, *RollUpButton = nullptr, *MiniMizeButton = nullptr;
    QToolButton *WinStateButton = nullptr, *ExitButton = nullptr;
    QMenu *PopupMenu2 = nullptr;
    QAction *SBarVisible = nullptr, *ToolBarMenu = nullptr, *ChipHintMenu = nullptr, *FileCountMenu = nullptr;
    QAction *AutoRotateMenu = nullptr, *ColorManageMenu = nullptr, *RightToLeftMenu = nullptr;
    QAction *Toolbar971Menu = nullptr, *Toolbar974Menu = nullptr, *Toolbar975Menu = nullptr;
    QAction *Toolbar976Menu = nullptr, *TechMenu = nullptr;

    // The archive window, created hidden with the main window.
    std::unique_ptr<TLZHPanel> LZHPanel;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // After the first paint, once the window is on the screen: what the first picture did not need.
    void whenOnScreen();
    // Runs then once the window is exposed, looking every stepMs, at most tries times.
    void whenExposed(int stepMs, int tries, const std::function<void()> &then);
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // One try of pass on the encrypted picture at path; false when it does not open with it.
    bool decipherJpeg(const QString &path, const QString &pass, TJPEGImage &into);
    // Capture (MainUnitDesktop.cpp): out of the picture while the screen is taken (minimised on
    // X11; hidden through the portals, where a program cannot bring itself back from minimised).
    void concealForCapture();
    void showCapture(const QImage &shot);
    // The capture menus name the key the desktop bound.
    void nameCaptureKey();
    bool m_portalsWanted = false;
    void buildWindow();
    void buildPane();
    void buildNavigation();
    void buildHistory();
    void buildShell(QMenu *tools);
    void buildDesktop(QMenu *tools);
    // Copy, move or rename of CurrentFile through the destination dialog.
    void shellTransfer(int op, const QString &caption, const QString &prompt);
    // Keeps what a run of op did for the undo (moves, renames, the Trash).
    void rememberUndo(const TFileOperation &op);
    // Moves path to the Trash (after the question); true when it went.
    bool trashFile(const QString &path);
    // Files that went to the Trash: when the picture on show was one, the next of the list
    // shows (the one before when it was the last), or nothing when none is left.
    void showAfterTrash(const QList<TShellDone> &gone);
    // Nothing on show: an empty picture, no file.
    void clearView();
    // Previous and next, their keys and menu items, all on or all off.
    void enableSteps(bool on);
    void startSearch();
    void showCounter();
    void updateHints();
    void stepBy(int delta);
    void stepByKey(int delta);
    // A step by a key that may be held: repeats that queued while a picture came up are dropped.
    void stepHeld(int delta);
    // The view's usual keys and the whole screen (MainUnitFullScreen.cpp).
    void buildViewKeys();
    bool viewEventFilter(QObject *watched, QEvent *event);
    void runViewKey(TViewKey command);
    // Pictures larger than the view are shown whole: the setting, or the whole screen until a zoom.
    bool fitting() const;
    TPictureFacts pictureFacts() const;
    void refreshInfo();
    // Animated pictures (MainUnitAnimation.cpp): source plays over the still on show, in the
    // display's colours by its profile icc; any other picture, or a turn, stops it.
    // Thumbnails in the file list's large icons (MainUnitThumbnails.cpp).
    void buildThumbnails();
    TThumbKind thumbnailKind(const QString &path);
    void startAnimation(std::unique_ptr<TFrameSource> source, const QByteArray &icc);
    void stopAnimation();
    void showFrame(const TBitmap &frame, int index);
    void runAnimationKey(TViewKey command);
    void preloadNeighbours();
    void selectListed(const QString &name);
    void applyLeftWidth();
    void applyViewMode();
    void loadCursors();
    void buildWindowMenu();
    QWidget *buildTitleButtons();
    void buildModeMenu();
    void toggleBar(QToolBar *bar);
    // Floats a toolbar at a screen position (moved onto a screen when off every one).
    void floatToolBar(QToolBar *tb, QPoint at);
    bool frameEventFilter(QObject *watched, QEvent *event);
    // The open dialog's own filter, then every registered picture format's.
    void extendOpenFilter();
    QString askSaveName(TFileDialog &dialog);
    // Where the file dialogs start: the folder of the picture on show (an archive's entry: the
    // archive's), else the tree's.
    QString dialogFolder() const;
    // The file the picture on show came from, as the user knows it; empty for the default picture.
    QString shownName() const;
    // Says in the status bar that the picture on show (from path) is damaged and shown as far as it goes.
    void noteDamage(const QString &path);
    // The settings dialog's exchange: the window's state into it, and back on OK.
    void fillSettingsDialog(TKeyForm &dlg, bool versionPage);
    void takeSettingsDialog(const TKeyForm &dlg);
    void applyKeys();
    // The settings that belong to controls and pictures, once read.
    void applySettings();
    // The window's place, state, title gradient and status bar, as they were left.
    void restoreWindowPlace(const TRegIniFile &ini);
    void saveWindowPlace(TRegIniFile &ini);
    // One zoom step in (+1) or out (-1), within the nine; from a fitted view, from the scale on show.
    void zoomStep(int delta);
    // Zoom position pos (0..8), leaving fitting.
    void zoomTo(int pos);
    // Fitting off, the setting's and the whole screen's; whether it was on.
    bool leaveFit();
    // Fitting on or off, the menu, the button and the slider showing it.
    void setFit(bool on);
    // The view's whole area in device pixels.
    QSize viewPixels() const;
    // A point of sender (the view or the picture) in the view.
    QPoint zoomAnchor(QWidget *sender, int x, int y) const;
    // shown: what the view shows, when not CurrentJpeg itself.
    void showSteps(const QString &path, const TGraphic *shown = nullptr);
    void showPreview(const QString &path, TBitmap preview);
    // The open road by kind: an encrypted JPEG, a JPEG (decoded ahead, or read now; another
    // format inside is read as what it is), a picture of another format (a JPEG inside too).
    void openCrypted(const QString &path);
    void openJpegFile(const QString &path);
    void openPictureFile(const QString &path);
    // The ways into the view: a JPEG by libjpeg, a picture by the plug-ins (content: what the
    // file's bytes say it is, for the message when nothing reads it; Unknown to look).
    void openJpeg(const QString &path);
    void prepareForView(TJPEGImage &jpeg);
    void showJpeg(const QString &path, std::unique_ptr<TJPEGImage> jpeg);
    // The EXIF orientation to show path in (1 when AutoRotate is off).
    int orientationOf(const QString &path) const;
    // The picture on show read again, after a setting that changes how it shows.
    void reshowCurrent();
    // Saves the picture on show as its JPEG file turned without a second compression, when it
    // is such a file shown turned (by its EXIF orientation, by quarter turns) and nothing else
    // changed. False when that does not apply; true when saved, or when the user cancelled.
    bool saveLossless(const QString &file);
    void openPicture(const QString &path, TMagicFormat content);
    void openFirstImage();
    void openFirstReported();
    void linkFolderOf(const QString &path);
    // Opens a picture that came from outside the list (command line, drop, dialog, history):
    // its folder becomes the one stepped through where the user follows opened files (or follow).
    void openFollowing(const QString &path, bool follow = false);

    QStringList m_args;
    TSettings m_settings;
    TShownPicture m_shown;
    TSteps m_steps;
    TDesktopState m_desktop;
    TPrompts m_prompts;
    TPreload *m_preload = nullptr;
    std::unique_ptr<TPreloader> m_preloader;
    QString m_helpFile;
    // The slideshow submenu and the zoom items' group.
    QMenu *m_slideMenu = nullptr;
    QAction *m_fitAction = nullptr;
    QAction *m_fullScreenAction = nullptr;
    QPointer<TInfoForm> m_info;
    TFullScreen *m_fullScreen = nullptr;
    TAnimationPlayer *m_animation = nullptr;
    TThumbnailQueue *m_thumbnails = nullptr;
    // Whole screen, fit and information, for the menu key over the picture.
    QMenu *m_pictureMenu = nullptr;
    // The whole screen fits the picture until a zoom says otherwise.
    bool m_fullScreenFits = false;
    // Where the next zoom keeps its point (in the view); the centre when unset.
    std::optional<QPoint> m_zoomAnchor;
    // The picture the view's size was last set for.
    quint64 m_zoomSerial = 0;
    QActionGroup *m_zoomGroup = nullptr;
    // Cursor numbers 1..4 from the program's resources; 0 is the arrow.
    QCursor m_cursors[5];
    // The archive on show: its pages and the password that opened them (ArchivePages.h).
    TArchivePages m_archive;
    bool m_windowShown = false;
    bool m_painted = false;
    bool m_closing = false;
    bool m_pluginsLoaded = false;
    QElapsedTimer m_iconClicked;
    TRepeatGate m_repeatGate;
    // What the undo takes back: the operation and its items.
    std::optional<std::pair<TShellOp, QList<TShellDone>>> m_undo;
    // The picture on show when it went to the Trash, shown again when the Trash gives it back.
    QString m_trashedShown;
    QPointer<THelpWindow> m_help;
    // The frame's resize by hand and roll-up (Frame.h).
    TFrameState m_frame;
};
