#pragma once

#include <QString>

// The folder of the running program with a trailing "/"; "def.jpg" and "PL2.hlp" live there.
QString ProgramFolder();

// Whether folder (a program folder, with its trailing "/") is where an install put the program
// (".../lib/pictlane/"): such a folder is the system's, never written to, whoever runs us.
bool IsInstalledFolder(const QString &folder);

// The folder part of Path without a trailing "/", except for the root, which keeps it.
QString FolderOf(const QString &path);

// Path's extension from its last "." on (dot included), empty when the file name has none.
QString ExtractFileExt(const QString &path);
