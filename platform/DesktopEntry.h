#pragma once
// freedesktop.org desktop entries (.desktop files): what they say, the commands their Exec line
// stands for, and which applications the desktop offers for a MIME type.

#include <QList>
#include <QString>
#include <QStringList>

struct TDesktopEntry {
    QString file; // where it was read from
    QString id;   // its desktop file id ("org.gnome.eog.desktop")
    QString type; // "Application", "Link", "Directory"
    QString name; // in the user's language where the entry has it
    QString exec;
    QString url; // of a Link
    QString icon;
    QStringList mimeTypes;
    bool noDisplay = false;
    bool hidden = false;
    bool valid = false;
};

// Reads the [Desktop Entry] group of a file; valid is false when it has none or no Type.
TDesktopEntry ReadDesktopEntry(const QString &path);

// The programs an application entry starts for paths, each as the program and its arguments:
// %f and %u start it once per path, %F and %U once with all; an Exec without them starts it
// once with no path. Quoting and escapes as freedesktop.org's desktop entry rules have them;
// empty for a malformed Exec.
QList<QStringList> ExecCommands(const TDesktopEntry &entry, const QStringList &paths);

// The visible applications that open mimeType: the user's and the system's defaults first
// (mimeapps.list), then those associated there, then every entry naming the type. Removed
// associations are left out.
QList<TDesktopEntry> ApplicationsFor(const QString &mimeType);

// The system's desktop entry of that id (in $XDG_DATA_DIRS, not the user's folder) when it starts
// the program exe (its Exec's program, found through PATH, is exe or a link to it); else empty.
QString SystemDesktopEntry(const QString &desktopId, const QString &exe);
