/*
 * A separate help window that deletes itself when closed. It loads an HTML file as UTF-8 into a
 * text browser, which hands web links to the system browser.
 */
#include "HelpWindow.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

THelpWindow::THelpWindow(QWidget *parent) : QDialog(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Pictlane Type II ヘルプ"));
    // The window is deleted when closed, so a pointer to it must not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Browser = new QTextBrowser(this);
    // Links to the web go to the browser; nothing else is followed.
    Browser->setOpenExternalLinks(true);
    layout->addWidget(Browser);
    resize(560, 480);
    if (const QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

bool THelpWindow::showContents(const QString &file)
{
    QFile f(file);
    // A file that cannot be opened or exceeds 8 MiB (8 << 20 = 8,388,608 bytes) gives false and
    // leaves the browser as it was.
    if (!f.open(QIODevice::ReadOnly) || f.size() > (8 << 20))
        return false;
    Browser->setHtml(QString::fromUtf8(f.readAll()));
    Browser->moveCursor(QTextCursor::Start);
    return true;
}
