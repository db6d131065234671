#include "MainUnit.h"
#include "ThumbnailQueue.h"

#include "AppPaths.h"
#include "CFFMoni.h"
#include "FileTypes.h"
#include "HistMenu.h"
#include "MsgBox.h"
#include "Placement.h"
#include "Registry.h"
#include "ShView.h"
#include "StatusBarEx.h"
#include "TitleBar.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <tuple>
#include <variant>
#include <vector>

QString TMainForm::NormalizeKeys(const QString &keys)
{
    QString out = QStringLiteral("KLDSEX");
    for (int i = 0; i < 6 && i < keys.size(); ++i) {
        const QChar c = keys[i].toUpper();
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            out[i] = c;
    }
    return out;
}

void TMainForm::applyKeys()
{
    // Each letter of SKey1 with Shift: previous, next, scroll right, left, up, down.
    m_settings.SKey1 = NormalizeKeys(m_settings.SKey1);
    // A letter given twice goes to the first of the two: Qt would make both keys dead.
    const auto key = [this](int i) {
        return m_settings.SKey1.left(i).contains(m_settings.SKey1.at(i))
                   ? QKeySequence()
                   : QKeySequence(QStringLiteral("Shift+") + m_settings.SKey1.at(i));
    };
    ArrowMenu1->setShortcut(key(0));
    ArrowMenu1B->setShortcut(key(0));
    ArrowMenu2->setShortcut(key(1));
    ArrowMenu2B->setShortcut(key(1));
    RScroll->setShortcut(key(2));
    LScroll->setShortcut(key(3));
    UScroll->setShortcut(key(4));
    DScroll->setShortcut(key(5));
}

// ---- settings -----------------------------------------------------------------------------

const QString TMainForm::SettingsKey = QStringLiteral("Software\\Korvane\\PLE");

QString TMainForm::FirstPicture(const QStringList &args, const QString &programFolder)
{
    if (!args.isEmpty())
        return QFileInfo(args.first()).absoluteFilePath();
    const QString last = TRegIniFile(SettingsKey).ReadString(QStringLiteral("Setting"), QStringLiteral("LastCG"), {});
    return !last.isEmpty() && QFileInfo(last).isFile() ? last : programFolder + QStringLiteral("def.jpg");
}

namespace {

const QString S = QStringLiteral("Setting"), W = QStringLiteral("Window"), J = QStringLiteral("JPEG"),
              F = QStringLiteral("Filer"), A = QStringLiteral("App");

// The window must come back where a person can reach all of it: a place on no screen (a monitor
// that is gone) is replaced by the centre of the primary screen, and a size or place beyond the
// screen's free area (a smaller monitor, another scale) is brought within it.
QRect onScreen(const QRect &r)
{
    for (const QScreen *s : QGuiApplication::screens())
        if (s->availableGeometry().intersects(r))
            return FitInto(r, s->availableGeometry());
    const QScreen *p = QGuiApplication::primaryScreen();
    if (!p)
        return r;
    const QRect g = p->availableGeometry();
    const QSize size = r.size().boundedTo(g.size());
    return QRect(g.x() + (g.width() - size.width()) / 2, g.y() + (g.height() - size.height()) / 2, size.width(),
                 size.height());
}

} // namespace

QSize TMainForm::FirstFitInto()
{
    const TRegIniFile ini(SettingsKey);
    if (!ini.ReadBool(S, QStringLiteral("FitToWindow"), true))
        return {};
    // The screen is not known yet: a large one stands in (a smaller one is fitted from the same),
    // and the first window's two thirds of it.
    if (ini.ReadInteger(W, QStringLiteral("State"), 2) == 0)
        return {1920, 1200};
    return {int(qMax<qint64>(1, ini.ReadInteger(W, QStringLiteral("Width"), 1280))),
            int(qMax<qint64>(1, ini.ReadInteger(W, QStringLiteral("Height"), 800)))};
}

void TMainForm::LoadSettings()
{
    const TRegIniFile ini(SettingsKey);
    ReadPlainSettings(ini, m_settings);
    m_shown.CurrentFile = m_settings.LastCG;
    applySettings();

    // The values with rules of their own.
    m_settings.IniDir = ini.ReadString(S, QStringLiteral("IniDir"), FolderOf(ProgramFolder()));
    restoreWindowPlace(ini);
    m_settings.PanelHeight = int(ini.ReadInteger(S, QStringLiteral("PanelHeight"), 170));
    if (m_settings.PanelHeight < 50)
        m_settings.PanelHeight = 170;
    GrayScale = false;
    try {
        RegisterJpzType(m_settings.JPZSW);
    } catch (const std::exception &e) {
        // The window still comes up; the message box says why the file type is not set.
        ReportError(QString::fromUtf8(e.what()));
    }
    applyKeys();
    const int mode = int(ini.ReadInteger(S, QStringLiteral("ViewMode"), 0));
    if (mode >= 0 && mode <= 2) {
        m_settings.ViewMode = mode;
        applyViewMode();
    }
    if (QFileInfo(m_settings.IniDir).isDir()) {
        OpenDialog1.InitialDir = m_settings.IniDir;
        SelectFolder(m_settings.IniDir);
        applyLeftWidth(); // the layout is redone with the tree's width
    }
}

void TMainForm::applySettings()
{
    JpegDefaults.ColorManage = m_settings.ColorManage;
    MaskButton->setChecked(m_settings.MaskButtonDown);
    FileView1->SetRowSelect(m_settings.RowSelect);
    FileView1->SetGridLines(m_settings.GridLines);
    FileView1->SetHotTrack(m_settings.HotTrack);
    Label1->setVisible(m_settings.FileCount);
    Mon->MonitorRock = m_settings.FolderSync;
    History->setActive(m_settings.HistActive);
    setFit(m_settings.FitToWindow);
    m_thumbnails->setWriteShared(m_settings.ThumbnailsShared);
    applyLeftWidth();
}

void TMainForm::restoreWindowPlace(const TRegIniFile &ini)
{
    const auto readInt = [&](const QString &sec, const char *name, int def) {
        return int(ini.ReadInteger(sec, QString::fromLatin1(name), def));
    };
    // The first window takes two thirds of the screen's free area, in its middle; a stored place
    // and size are kept as they are.
    const QScreen *primary = QGuiApplication::primaryScreen();
    const QRect area = primary ? primary->availableGeometry() : QRect(0, 0, 960, 690);
    const QSize first = (area.size() * 2 / 3).expandedTo(QSize(640, 460)).boundedTo(area.size());
    QRect bounds(readInt(W, "Left", area.x() + (area.width() - first.width()) / 2),
                 readInt(W, "Top", area.y() + (area.height() - first.height()) / 2), first.width(), first.height());
    bounds.setWidth(qMax(1, readInt(W, "Width", first.width())));
    bounds.setHeight(qMax(1, readInt(W, "Height", first.height())));
    setGeometry(onScreen(bounds));
    const int grad = readInt(W, "GradTitle", 0);
    if (grad >= 0 && grad <= 4)
        Bar1->setDirection(TGradDirection(grad));
    StatusBar->setVisible(ini.ReadBool(W, QStringLiteral("StatusBar"), true));
    switch (readInt(W, "State", 2)) {
    case 0:
        setWindowState(Qt::WindowMaximized);
        break;
    case 1:
        setWindowState(Qt::WindowMinimized);
        break;
    case 2:
        setWindowState(Qt::WindowNoState);
        break;
    default:
        break;
    }
}

void TMainForm::SaveSettings()
{
    TRegIniFile ini(SettingsKey);
    const auto wInt = [&](const QString &sec, const char *name, qint64 v) {
        ini.WriteInteger(sec, QString::fromLatin1(name), v);
    };
    wInt(W, "GradTitle", int(Bar1->direction()));
    m_settings.LastCG = m_shown.CurrentFile;
    WritePlainSettings(ini, m_settings);
    ini.WriteBool(J, QStringLiteral("GrayScale"), false);
    // Older versions kept the last passphrase here in plain text; it lives in memory only now.
    ini.DeleteKey(S, QStringLiteral("LastPass"));
    ini.WriteString(A, QStringLiteral("ExeName"), QCoreApplication::applicationFilePath());
    wInt(S, "PanelHeight", m_settings.PanelHeight);
    ini.WriteBool(W, QStringLiteral("StatusBar"), !StatusBar->isHidden());
    // From the list's view: the small-icon view has no number and writes nothing.
    switch (FileView1->ViewStyle()) {
    case TViewStyle::vsIcon:
        wInt(S, "ViewMode", 0);
        break;
    case TViewStyle::vsList:
        wInt(S, "ViewMode", 1);
        break;
    case TViewStyle::vsReport:
        wInt(S, "ViewMode", 2);
        break;
    case TViewStyle::vsSmallIcon:
        break;
    }
    saveWindowPlace(ini);
    if (!OpenDialog1.FileName.isEmpty()) {
        const QString dir = FolderOf(OpenDialog1.FileName);
        ini.WriteString(S, QStringLiteral("IniDir"), dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/'));
    } else if (const QString folder = FolderView1->GetCurrentPath(); !folder.isEmpty()) {
        ini.WriteString(S, QStringLiteral("IniDir"), folder);
    }
    ini.UpdateFile();
}

void TMainForm::saveWindowPlace(TRegIniFile &ini)
{
    const auto wInt = [&](const char *name, qint64 v) { ini.WriteInteger(W, QString::fromLatin1(name), v); };
    if (isMaximized()) {
        wInt("State", 0);
    } else if (isMinimized()) {
        wInt("State", 1);
    } else {
        wInt("State", 2);
        wInt("Left", x());
        wInt("Top", y());
        wInt("Width", width());
        wInt("Height", height());
    }
}

void TMainForm::RegisterJpzType(bool on)
{
    TRegistry reg(THive::ClassesRoot);
    if (on) {
        const QString exe = QCoreApplication::applicationFilePath();
        const std::pair<const char *, QString> keys[] = {
            {".jpz", QStringLiteral("Crypted_JPEG")},
            {"Crypted_JPEG", QStringLiteral("暗号化JPEG")},
            {"Crypted_JPEG\\shell\\open\\command", exe + QStringLiteral(" \"%1\"")},
            {"Crypted_JPEG\\DefaultIcon", exe + QStringLiteral(",1")},
        };
        for (const auto &[key, value] : keys) {
            reg.OpenKey(QLatin1Char('\\') + QString::fromLatin1(key), true);
            reg.WriteString(QString(), value);
            reg.CloseKey();
        }
    } else {
        reg.DeleteKey(QStringLiteral("\\.jpz"));
        reg.DeleteKey(QStringLiteral("\\Crypted_JPEG"));
        reg.CloseKey();
    }
    // The desktop's side, so that a file manager opens .jpz files with us.
    RegisterDesktopFileType({QStringLiteral("pictlane-crypted-jpeg"), QStringLiteral("application/x-crypted-jpeg"),
                             QStringLiteral("暗号化JPEG"), QStringLiteral("*.jpz"),
                             QStringLiteral("pictlane-viewer.desktop"), QStringLiteral("Pictlane Type II"),
                             QCoreApplication::applicationFilePath(), QStringLiteral("pictlane.desktop")},
                            on);
}

// The toolbar library's layout values, one subkey per toolbar: which dock (or "+" floating),
// row and place in it, visibility, and the floating position.
namespace {
QString dockName(Qt::ToolBarArea a)
{
    switch (a) {
    case Qt::LeftToolBarArea:
        return QStringLiteral("Dock973");
    case Qt::BottomToolBarArea:
        return QStringLiteral("Dock974");
    case Qt::RightToolBarArea:
        return QStringLiteral("Dock971");
    default:
        return QStringLiteral("Dock972");
    }
}

Qt::ToolBarArea dockArea(const QString &name)
{
    if (name == QLatin1String("Dock973"))
        return Qt::LeftToolBarArea;
    if (name == QLatin1String("Dock974"))
        return Qt::BottomToolBarArea;
    if (name == QLatin1String("Dock971"))
        return Qt::RightToolBarArea;
    return Qt::TopToolBarArea;
}
} // namespace

void TMainForm::SaveToolbars()
{
    TRegIniFile ini(SettingsKey);
    for (QToolBar *tb : {Toolbar971, Toolbar972, Toolbar973, Toolbar974, Toolbar975, Toolbar976}) {
        const QString sec = tb->objectName();
        const Qt::ToolBarArea area = toolBarArea(tb);
        const bool vertical = area == Qt::LeftToolBarArea || area == Qt::RightToolBarArea;
        // Rows count outward from the window's edge; positions run along the row.
        int row = 0;
        for (QToolBar *other : {Toolbar971, Toolbar972, Toolbar973, Toolbar974, Toolbar975, Toolbar976})
            if (other != tb && toolBarArea(other) == area && !other->isFloating() &&
                (vertical ? other->x() < tb->x() : other->y() < tb->y()))
                ++row;
        ini.WriteInteger(sec, "Rev", 2);
        ini.WriteBool(sec, "Visible", !tb->isHidden());
        ini.WriteString(sec, "DockedTo", tb->isFloating() ? QStringLiteral("+") : dockName(area));
        ini.WriteInteger(sec, "DockRow", row);
        ini.WriteInteger(sec, "DockPos", vertical ? tb->y() : tb->x());
        ini.WriteInteger(sec, "FloatLeft", tb->isFloating() ? tb->x() : 0);
        ini.WriteInteger(sec, "FloatTop", tb->isFloating() ? tb->y() : 0);
    }
    ini.UpdateFile();
}

void TMainForm::RestoreToolbars()
{
    const TRegIniFile ini(SettingsKey);
    struct Place {
        QToolBar *tb;
        Qt::ToolBarArea area;
        int row, pos;
    };
    std::vector<Place> places;
    std::vector<std::pair<QToolBar *, QPoint>> floating;
    for (QToolBar *tb : {Toolbar971, Toolbar972, Toolbar973, Toolbar974, Toolbar975, Toolbar976}) {
        const QString sec = tb->objectName();
        if (ini.ReadInteger(sec, "Rev", 0) != 2)
            continue; // nothing stored, or a layout of another form: keep the design
        const QString dock = ini.ReadString(sec, "DockedTo", QString());
        const bool floats = dock == QLatin1String("+");
        const Qt::ToolBarArea area = floats ? toolBarArea(tb) : dockArea(dock);
        places.push_back({tb, area, int(ini.ReadInteger(sec, "DockRow", 0)), int(ini.ReadInteger(sec, "DockPos", 0))});
        if (floats)
            floating.emplace_back(tb, QPoint(int(ini.ReadInteger(sec, "FloatLeft", 0)),
                                             int(ini.ReadInteger(sec, "FloatTop", 0))));
        tb->setVisible(tb == Toolbar973 || ini.ReadBool(sec, "Visible", true)); // the menus live on 973
    }
    std::sort(places.begin(), places.end(), [](const Place &a, const Place &b) {
        return std::tie(a.area, a.row, a.pos) < std::tie(b.area, b.row, b.pos);
    });
    for (size_t i = 0; i < places.size(); ++i) {
        const Place &p = places[i];
        if (i > 0 && places[i - 1].area == p.area && places[i - 1].row != p.row)
            addToolBarBreak(p.area);
        addToolBar(p.area, p.tb);
    }
    for (const auto &[tb, at] : floating)
        floatToolBar(tb, at);
}

void TMainForm::floatToolBar(QToolBar *tb, QPoint at)
{
    // Where it floated, but on a screen: the one it was on may be gone.
    const bool visible = !tb->isHidden();
    tb->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    tb->adjustSize();
    tb->move(KeepOnScreen(QRect(at, tb->size())).topLeft());
    tb->setVisible(visible);
}
