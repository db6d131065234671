#pragma once
// Registers a file type of ours with the desktop for the current user. A program installed with
// its own desktop entry (the package's) is only made the type's default application, in
// $XDG_CONFIG_HOME/mimeapps.list; the package defines the type. Otherwise (a program run from
// where it was built): a shared-mime-info package (the type, its comment, its file-name pattern)
// in $XDG_DATA_HOME/mime and a desktop entry that opens such files with the program, in
// $XDG_DATA_HOME/applications. Unregistering removes exactly what registering adds. Idempotent
// and cheap when nothing changes: files are written, and the desktop's database tools run, only
// when their content differs. Throws EInOutError when a file cannot be written.

#include <QString>

struct TDesktopFileType {
    QString packageName; // file name of the mime package, with a vendor prefix
    QString mimeType;    // "application/x-..."
    QString comment;
    QString glob;      // "*.jpz"
    QString desktopId; // file name of the desktop entry
    QString appName;
    QString exe; // the program's full path; the file is its one argument
    // The desktop entry an installed program comes with ("pictlane.desktop"); empty for none.
    QString systemDesktopId;
};

// true: install or update; false: remove. Returns whether anything changed on disk.
bool RegisterDesktopFileType(const TDesktopFileType &type, bool on);
