#pragma once
// What a path's extension says about how to open it, read once per open: only the last
// extension counts and ASCII letters compare without case (other characters exactly).

#include <QString>
#include <QStringList>

enum class TExtKind { Jpeg, Jpz, Archive, Other };

TExtKind ExtensionKind(const QString &path);

// The extensions of the archives the archiver modules read, comic books (.CBZ, .CBR) among
// them: upper case, with the dot.
const QStringList &ArchiveExtensions();

// A picture format a plug-in reads: its patterns ("*.tif;*.tiff") and its name.
struct TFormatPatterns {
    QString patterns;
    QString description;
};

// The open dialog's filter, in the "name|patterns|..." form: exactly what opens, grouped: all
// pictures (JPEG, encrypted JPEG, BMP and each plug-in format), each of them, the archives, and
// all files. A pattern a plug-in shares with one before it is listed once.
QString OpenDialogFilter(const QList<TFormatPatterns> &plugins);

// Extension upper-casing that leaves every non-ASCII character alone.
QString AsciiUpper(const QString &s);
