#pragma once
// The desktop's Trash as freedesktop.org lays it out, our own: Qt's moves files into
// the working folder when the data folder is missing, and writes Path= unencoded.
//
// A file (or folder) on the file system of $XDG_DATA_HOME goes to the home trash,
// $XDG_DATA_HOME/Trash (made when missing, mode 0700); one on another file system goes to that
// file system's $topdir/.Trash/$uid (when the administrator made .Trash sticky) or
// $topdir/.Trash-$uid. The record info/NAME.trashinfo is made first, exclusively, then the file
// is renamed into files/NAME: nothing is ever copied or deleted, so a failure leaves the file
// where it was.

#include <QString>

// Moves path to the Trash and returns its path there. Throws EInOutError naming the file and
// the reason when it cannot.
QString MoveToTrash(const QString &path);

// The record's Path= value for a path: bytes outside the unreserved set percent-encoded, "/"
// kept.
QByteArray TrashInfoPath(const QByteArray &path);

// Puts a file back from the Trash: inTrash (as MoveToTrash returned it) is renamed to original,
// which must be free, and its record removed. Throws EInOutError naming the file and the reason.
void RestoreFromTrash(const QString &inTrash, const QString &original);
