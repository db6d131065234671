// The pictures of the tree's folder: the search list they come in, previous and next, the
// timed slideshow, the wheel, and the list following the disk.
#include "MainUnit.h"

#include "AppPaths.h"
#include "CFFMoni.h"
#include "Exceptions.h"
#include "FileOp.h"
#include "FindFile.h"
#include "InfUnit2.h"
#include "LZHPanelUnit1.h"
#include "MsgBox.h"
#include "Preloader.h"
#include "ShView.h"
#include "imouse.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// A search over a small folder is in before this, and the window takes it at once; a larger
// one lands when it is done.
constexpr int kSearchWaitMs = 50;

qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// Hands every key press's stamp to the gate before the shortcut it may trigger runs.
class TKeyStamps : public QObject {
public:
    TKeyStamps(QObject *parent, TRepeatGate &gate) : QObject(parent), m_gate(gate) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride) {
            const auto *key = static_cast<QKeyEvent *>(event);
            m_gate.keySeen(key->timestamp(), key->isAutoRepeat(), monotonicMs());
        }
        return false;
    }

private:
    TRepeatGate &m_gate;
};

} // namespace

void TMainForm::buildNavigation()
{
    Label1 = new QLabel(this);
    Label1->setMinimumWidth(64);
    Label1->setAlignment(Qt::AlignCenter);
    Arrow1 = new QToolButton(this);
    Arrow1->setArrowType(Qt::LeftArrow);
    Arrow2 = new QToolButton(this);
    Arrow2->setArrowType(Qt::RightArrow);
    AutoButton = new QToolButton(this);
    AutoButton->setIcon(SlideshowPicture(0));
    AutoButton->setToolTip(QStringLiteral("自動スライドショー"));
    for (QToolButton *b : {Arrow1, Arrow2, AutoButton})
        b->setAutoRaise(true);
    Toolbar971->addWidget(Label1);
    Toolbar971->addWidget(Arrow1);
    Toolbar971->addWidget(Arrow2);
    Toolbar971->addWidget(AutoButton);
    connect(Arrow1, &QToolButton::clicked, this, Guarded([this] { Arrow1Click(); }));
    connect(Arrow2, &QToolButton::clicked, this, Guarded([this] { Arrow2Click(); }));
    connect(AutoButton, &QToolButton::clicked, this, Guarded([this] { AutoButtonClick(); }));

    // The keys step through the gate; the menu's items always step.
    connect(ArrowMenu1, &QAction::triggered, this, Guarded([this] { stepByKey(-1); }));
    connect(ArrowMenu2, &QAction::triggered, this, Guarded([this] { stepByKey(+1); }));
    connect(ArrowMenu1B, &QAction::triggered, this, Guarded([this] { Arrow1Click(); }));
    connect(ArrowMenu2B, &QAction::triggered, this, Guarded([this] { Arrow2Click(); }));
    qApp->installEventFilter(new TKeyStamps(this, m_repeatGate));
    // The menu's items show the keys; the hidden pair takes them (two takers would make both dead).
    for (QAction *a : {ArrowMenu1B, ArrowMenu2B}) {
        a->setShortcutContext(Qt::WidgetShortcut);
        m_slideMenu->addAction(a);
    }
    AutoMenu = m_slideMenu->addAction(QStringLiteral("自動ｽﾗｲﾄﾞｼｮｰ(&A)"), this, Guarded([this] { AutoMenuClick(); }));
    connect(FileMenu, &QMenu::aboutToShow, this,
            Guarded([this] { AutoMenu->setEnabled(!m_steps.SlideRunning && ArrowMenu2->isEnabled()); }));

    N21 = new QAction(QStringLiteral("削除"), this);
    N21->setShortcut(QKeySequence(Qt::Key_Delete));
    connect(N21, &QAction::triggered, this, Guarded([this] { N21Click(); }));
    N25 = new QAction(QStringLiteral("上へ移動"), this);
    N25->setShortcut(QKeySequence(Qt::Key_Backspace));
    connect(N25, &QAction::triggered, this, Guarded([this] { N25Click(); }));
    addActions({N21, N25});

    Timer = new QTimer(this);
    connect(Timer, &QTimer::timeout, this, Guarded([this] { TimerTimer(); }));
    m_prompts.AskSlideNotice = [this]() -> std::optional<bool> {
        TInfForm2 dlg(this);
        if (dlg.exec() != QDialog::Accepted)
            return std::nullopt;
        return dlg.CheckBox1->isChecked();
    };

    FindFile1 = new TFindFile(this);
    FindFile1->AfterExecute = [this] { FindFile1AfterExecute(); };
    Mon = new TFFMonitor(this);
    Mon->EventTime = 300;
    Mon->OnFFChange = [this] { MonFFChange(); };
    Intellimouse1 = new TIntelliMouse(this);
    Intellimouse1->Onwheel = [this](int x, int y, int d) { Intellimouse1wheel(x, y, d); };
    // The lists and the tree scroll under the wheel themselves.
    Intellimouse1->PassThrough.append(Panel1);
    m_preloader = std::make_unique<TPreloader>();
    enableSteps(false);
}

void TMainForm::enableSteps(bool on)
{
    Arrow1->setEnabled(on);
    Arrow2->setEnabled(on);
    for (QAction *a : {ArrowMenu1, ArrowMenu2, ArrowMenu1B, ArrowMenu2B})
        a->setEnabled(on);
}

// ---- the search list ------------------------------------------------------------------------

void TMainForm::startSearch()
{
    FindFile1->Directory = FolderView1->GetCurrentPath();
    FindFile1->Filter = m_settings.Mask;
    // Until the list is in, there is nothing to step to; an archive's steps go on meanwhile.
    if (!m_steps.inArchive()) {
        enableSteps(false);
        Label1->clear();
    }
    const bool sort = m_settings.Sort;
    FindFile1->ExecuteInBackground([sort](QStringList &files) {
        if (sort)
            SortFileList(files);
    });
    FindFile1->WaitSearched(kSearchWaitMs);
}

void TMainForm::FindFile1AfterExecute()
{
    // The archive window's pictures are what the steps go through until it closes.
    if (m_steps.inArchive())
        return;
    const QStringList &files = FindFile1->Files;
    enableSteps(!files.isEmpty());
    // The picture on show, or one picked while the search ran, takes its place in the new list;
    // a folder it is not in starts before the first entry.
    const QString keep = !m_steps.pickedDuringSearch.isEmpty() ? m_steps.pickedDuringSearch : m_shown.CurrentFile;
    m_steps.pickedDuringSearch.clear();
    m_steps.takePlace(keep.isEmpty() ? 0 : int(files.indexOf(keep)) + 1);
    showCounter();
    updateHints();
    // Once the first picture is on screen, the likely next ones decode ahead.
    if (!m_shown.FirstOpen)
        preloadNeighbours();
}

void TMainForm::takePlace(const QString &path)
{
    // A step has set the place already, and an archive's pictures keep theirs.
    if (m_steps.inStep || m_steps.inArchive() || m_shown.ArchiveOpening)
        return;
    if (FindFile1->Searching()) {
        m_steps.pickedDuringSearch = path;
        return;
    }
    // A picture from elsewhere is no place in the list: next starts at its first entry.
    m_steps.takePlace(int(FindFile1->Files.indexOf(path)) + 1);
    showCounter();
    updateHints();
}

const QStringList &TMainForm::stepList() const
{
    return m_steps.list(FindFile1->Files);
}

void TMainForm::leaveArchive()
{
    if (!m_steps.inArchive())
        return;
    const QString archive = m_steps.archive(), folder = FolderOf(archive);
    m_steps.leaveArchive();
    // Stepping goes on in the archive's folder, from where the archive stands among its pictures.
    if (m_settings.LinkWorkDir && FindFile1->Directory != folder)
        linkFolderOf(archive);
    const QStringList &files = FindFile1->Files;
    m_steps.takePlace(int(files.indexOf(m_shown.CurrentFile)) + 1);
    if (m_steps.Label1Tag == 0 && m_settings.Sort && FindFile1->Directory == folder) {
        QStringList ordered = files;
        ordered.append(archive);
        SortFileList(ordered);
        m_steps.gap = int(ordered.indexOf(archive));
    }
    enableSteps(!files.isEmpty() && !FindFile1->Searching());
    showCounter();
    updateHints();
}

void TMainForm::RightToLeftMenuClick()
{
    m_settings.ArchiveRightToLeft = !m_settings.ArchiveRightToLeft;
}

void TMainForm::showCounter()
{
    Label1->setText(QStringLiteral("%1 / %2").arg(m_steps.Label1Tag).arg(stepList().size()));
}

void TMainForm::updateHints()
{
    const QStringList &files = stepList();
    const int count = int(files.size());
    Arrow1->setToolTip(QString());
    Arrow2->setToolTip(QString());
    if (count == 0)
        return;
    if (Arrow1->isEnabled())
        Arrow1->setToolTip(files.at(m_steps.target(-1, count) - 1));
    if (Arrow2->isEnabled())
        Arrow2->setToolTip(files.at(m_steps.target(+1, count) - 1));
}

// ---- stepping -------------------------------------------------------------------------------

void TMainForm::Arrow1Click()
{
    if (m_steps.inStep)
        return;
    m_steps.step(m_steps.inArchive() && m_settings.ArchiveRightToLeft ? +1 : -1, int(stepList().size()));
    ShowListEntry();
}

void TMainForm::Arrow2Click()
{
    if (m_steps.inStep)
        return;
    m_steps.step(m_steps.inArchive() && m_settings.ArchiveRightToLeft ? -1 : +1, int(stepList().size()));
    ShowListEntry();
}

void TMainForm::stepBy(int delta)
{
    if (m_steps.inStep || delta == 0 || stepList().isEmpty())
        return;
    m_steps.step(delta, int(stepList().size()));
    ShowListEntry();
}

void TMainForm::stepByKey(int delta)
{
    // Shift+K is the left key and Shift+L the right one: in a comic read from the right, left
    // is forward.
    if (m_steps.inArchive() && m_settings.ArchiveRightToLeft)
        delta = -delta;
    stepHeld(delta);
}

void TMainForm::stepHeld(int delta)
{
    // A repeat that waited while the last picture came up is dropped: letting the key go then
    // stops the stepping at once.
    if (!m_repeatGate.admit())
        return;
    stepBy(delta);
    m_repeatGate.stepDone(monotonicMs());
}

void TMainForm::ShowListEntry()
{
    const QStringList files = stepList();
    const int count = int(files.size());
    if (count == 0 || m_steps.inStep)
        return;
    if (m_steps.Label1Tag < 1)
        m_steps.Label1Tag = count;
    else if (count < m_steps.Label1Tag)
        m_steps.Label1Tag = 1;
    const QString &entry = files.at(m_steps.Label1Tag - 1);
    if (m_settings.Douki2)
        selectListed(entry.mid(entry.lastIndexOf(QLatin1Char('/')) + 1));
    struct Step {
        TMainForm *f;
        ~Step()
        {
            // Said also when the picture could not be opened: the place has moved all the same.
            f->steps().inStep = false;
            f->showCounter();
            f->ArrowMenu1->setEnabled(f->Arrow1->isEnabled());
            f->ArrowMenu2->setEnabled(f->Arrow2->isEnabled());
            f->updateHints();
            f->preloadNeighbours();
        }
    } step{this};
    m_steps.inStep = true;
    if (m_steps.inArchive()) {
        LZHPanel->SelectEntry(entry);
        OpenArchiveMember(entry, m_steps.archive());
    } else {
        OpenImage(entry);
    }
}

void TMainForm::selectListed(const QString &name)
{
    QAbstractItemView *view = FileView1->currentView();
    view->setFocus();
    int row = -1;
    for (int i = 0; i < FileView1->Count(); ++i) {
        if (FileView1->ItemText(i, 0) == name) {
            row = i;
            break;
        }
    }
    // No caption of that name: nothing is selected.
    FileView1->SetSelected(row);
    if (row >= 0)
        view->scrollTo(view->model()->index(row, 0));
}

void TMainForm::preloadNeighbours()
{
    const QStringList &files = FindFile1->Files;
    const int count = int(files.size());
    // An archive's entries are taken out one at a time, as they are shown.
    if (!m_preloader || count == 0 || m_steps.inArchive())
        return;
    QStringList wanted;
    for (const int delta : {m_steps.direction, -m_steps.direction}) {
        const QString &p = files.at(m_steps.target(delta, count) - 1);
        if (p != m_shown.CurrentFile)
            wanted.append(p);
    }
    // Fitted, a picture comes only at the scale the view needs.
    m_preloader->want(wanted, JpegDefaults, fitting() ? viewPixels() : QSize());
}

void TMainForm::stopDecodingAhead()
{
    m_preloader.reset();
}

// ---- the slideshow --------------------------------------------------------------------------

void TMainForm::AutoButtonClick()
{
    if (m_settings.InfCheck && !m_steps.SlideRunning) {
        const std::optional<bool> answer = m_prompts.AskSlideNotice();
        if (!answer)
            return;
        m_settings.InfCheck = !*answer;
    }
    m_steps.SlideRunning = !m_steps.SlideRunning;
    if (m_steps.SlideRunning) {
        AutoButton->setIcon(SlideshowPicture(1));
        // From the picture on show: the first tick shows the one after it.
        m_steps.SlidePasses = 0;
        Timer->setInterval(m_settings.AutoInterval);
        // A Qt timer of 0 ms would fire without pause.
        if (m_settings.AutoInterval > 0)
            Timer->start();
    } else {
        // The next tick stops it.
        AutoButton->setIcon(SlideshowPicture(0));
    }
}

void TMainForm::TimerTimer()
{
    // A tick while a step still shows its message box, or while the list is being read, waits
    // for the next one.
    if (m_steps.inStep || (!m_steps.inArchive() && FindFile1->Searching()))
        return;
    const int count = int(stepList().size());
    if (!m_steps.SlideRunning) {
        // Stopped by the user: the picture on show stays.
        Timer->stop();
        AutoButton->setIcon(SlideshowPicture(0));
        return;
    }
    if ((m_settings.AutoTimes != 0 && m_steps.SlidePasses >= m_settings.AutoTimes) || count == 0) {
        Timer->stop();
        AutoButton->setIcon(SlideshowPicture(0));
        m_steps.SlideRunning = false;
        if (count == 0)
            return; // nothing to end on
        // Ends on the last picture.
        m_steps.takePlace(0);
        m_steps.direction = -1;
        ShowListEntry();
        return;
    }
    m_steps.step(+1, count);
    ShowListEntry();
    if (m_steps.Label1Tag == count)
        ++m_steps.SlidePasses;
}

// ---- the wheel ------------------------------------------------------------------------------

void TMainForm::Intellimouse1wheel(int X, int Y, int D)
{
    if (D == 0)
        return;
    // Ctrl+wheel zooms about the point under the pointer, as in every viewer.
    if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) {
        for (int i = 0; i < (D < 0 ? -D : D); ++i) {
            m_zoomAnchor = ScrollBox1->viewport()->mapFrom(this, QPoint(X, Y));
            zoomStep(D > 0 ? +1 : -1);
        }
        return;
    }
    const bool forward = m_settings.Reverse ? D < 0 : D > 0;
    const int notches = D < 0 ? -D : D;
    if (Y < 0) {
        QScrollBar *bar = ScrollBox1->verticalScrollBar();
        bar->setValue(bar->value() + (forward ? -1 : 1) * m_settings.Scroll * notches);
        return;
    }
    if (forward && Arrow2->isEnabled())
        stepBy(notches);
    else if (!forward && Arrow1->isEnabled())
        stepBy(-notches);
}

// ---- the list and the disk ------------------------------------------------------------------

void TMainForm::N21Click()
{
    const QString path = FileView1->GetSelectedPath();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    // The monitor brings the list up to date.
    trashFile(path);
}

void TMainForm::N25Click()
{
    // A folder up where the pane shows the folders; with it closed, a step back.
    if (!Explorer->isChecked())
        stepHeld(-1);
    else if (UpButton->isEnabled())
        UpButtonClick();
}

void TMainForm::MonFFChange()
{
    FileView1->Refresh();
    // The pictures to step through follow the disk too; the one on show keeps its place.
    startSearch();
}
