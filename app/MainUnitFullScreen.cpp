// The keys every desktop viewer shares, over the picture view, and the picture alone on the
// whole screen.
#include "MainUnit.h"

#include "Animation.h"
#include "Exceptions.h"
#include "FullScreen.h"
#include "StatusBarEx.h"
#include "TitleBar.h"
#include "ViewKeys.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QToolButton>

void TMainForm::buildViewKeys()
{
    m_fullScreen = new TFullScreen(this, ScrollBox1, Panel13);
    m_fullScreenAction = new QAction(QStringLiteral("全画面表示"), this);
    m_fullScreenAction->setShortcut(QKeySequence(Qt::Key_F11));
    m_fullScreenAction->setCheckable(true);
    connect(m_fullScreenAction, &QAction::triggered, this, Guarded([this] { FullScreenMenuClick(); }));
    addAction(m_fullScreenAction);
    ModeMenu->insertAction(SBarVisible, m_fullScreenAction);
    auto *info = new QAction(QStringLiteral("情報(&I)..."), this);
    connect(info, &QAction::triggered, this, Guarded([this] { InfoMenuClick(); }));
    ModeMenu->insertAction(SBarVisible, info);
    // The picture's own menu, from the keyboard: a right click keeps its meaning (the pane).
    m_pictureMenu = new QMenu(this);
    m_pictureMenu->addAction(m_fullScreenAction);
    m_pictureMenu->addAction(m_fitAction);
    m_pictureMenu->addAction(info);

    const auto key = [this](const QKeySequence &sequence, auto handler) {
        auto *a = new QAction(this);
        a->setShortcut(sequence);
        connect(a, &QAction::triggered, this, Guarded(handler));
        addAction(a);
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { Open1Click(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); });

    // The view's own keys arrive before the scroll box's and the window's shortcuts.
    ScrollBox1->installEventFilter(this);
    // Movement without a button: the pointer shows again in the whole screen.
    Image1->installEventFilter(this);
    Image1->setMouseTracking(true);
    ScrollBox1->viewport()->setMouseTracking(true);
}

bool TMainForm::viewEventFilter(QObject *watched, QEvent *event)
{
    if (!m_fullScreen) // not built yet
        return false;
    const QEvent::Type type = event->type();
    if (watched == ScrollBox1 && (type == QEvent::KeyPress || type == QEvent::ShortcutOverride)) {
        auto *key = static_cast<QKeyEvent *>(event);
        const TViewKey command =
            ViewKeyCommand(key->key(), key->modifiers(), ScrollBox1->horizontalScrollBar()->maximum() > 0);
        const bool animationKey = command == TViewKey::PauseAnimation || command == TViewKey::PreviousFrame ||
                                  command == TViewKey::NextFrame;
        if (command == TViewKey::None || (command == TViewKey::LeaveFullScreen && !m_fullScreen->active()) ||
            (animationKey && !(m_animation && m_animation->active())))
            return false;
        // Ours over a shortcut of the window with the same key (Delete is the list's there).
        event->accept();
        if (type == QEvent::KeyPress)
            runViewKey(command);
        return true;
    }
    if (watched == ScrollBox1 && type == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
        m_pictureMenu->popup(ScrollBox1->mapToGlobal(ScrollBox1->rect().center()));
        return true;
    }
    if (watched != Image1 && watched != ScrollBox1->viewport())
        return false;
    // The right button on the picture opens or closes the pane: not a menu of the window's too.
    if (type == QEvent::ContextMenu) {
        event->accept();
        return true;
    }
    if (type == QEvent::MouseMove && m_fullScreen->active())
        m_fullScreen->pointerMoved();
    // A double click on the picture goes to the whole screen and back.
    if (type == QEvent::MouseButtonDblClick) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && mouse->modifiers() == Qt::NoModifier) {
            FullScreenMenuClick();
            return true;
        }
    }
    return false;
}

void TMainForm::runViewKey(TViewKey command)
{
    switch (command) {
    case TViewKey::Right:
    case TViewKey::Left:
        // As Shift+L and Shift+K: in a comic read from the right, left is forward.
        if (Arrow2->isEnabled())
            stepByKey(command == TViewKey::Right ? +1 : -1);
        break;
    case TViewKey::Next:
    case TViewKey::Previous:
        if (Arrow2->isEnabled())
            stepHeld(command == TViewKey::Next ? +1 : -1);
        break;
    case TViewKey::First:
    case TViewKey::Last:
        if (!Arrow2->isEnabled() || m_steps.inStep)
            break;
        m_steps.direction = command == TViewKey::First ? +1 : -1;
        m_steps.takePlace(command == TViewKey::First ? 1 : int(stepList().size()));
        ShowListEntry();
        break;
    case TViewKey::ZoomIn:
        zoomStep(+1);
        break;
    case TViewKey::ZoomOut:
        zoomStep(-1);
        break;
    case TViewKey::ActualSize:
        zoomTo(4);
        break;
    case TViewKey::ToggleFit:
        FitMenuClick();
        break;
    case TViewKey::Trash:
        if (FileDeleteButton->isEnabled())
            FileDeleteButtonClick();
        break;
    case TViewKey::LeaveFullScreen:
        FullScreenMenuClick();
        break;
    case TViewKey::Info:
        InfoMenuClick();
        break;
    case TViewKey::PauseAnimation:
    case TViewKey::PreviousFrame:
    case TViewKey::NextFrame:
        runAnimationKey(command);
        break;
    case TViewKey::None:
        break;
    }
}

bool TMainForm::fitting() const
{
    return m_settings.FitToWindow || (m_fullScreen && m_fullScreen->active() && m_fullScreenFits);
}

void TMainForm::FullScreenMenuClick()
{
    if (m_fullScreen->active()) {
        m_fullScreen->leave();
    } else {
        m_fullScreenFits = true;
        m_fullScreen->enter({Bar1, StatusBar, Panel1});
        ScrollBox1->setFocus();
    }
    m_fullScreenAction->setChecked(m_fullScreen->active());
    TrackBar1Change();
}
