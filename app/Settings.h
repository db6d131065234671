#pragma once
// The viewer's settings as one value (registry key Software\Korvane\PLE): read once at start,
// written back once at exit. Those the table below holds go as they are; the window applies them
// to its controls and keeps the ones with rules of their own (PanelHeight, IniDir, ViewMode).

#include "Color.h"

#include <QString>

#include <span>
#include <variant>

class TRegIniFile;

struct TSettings {
    QString IniDir;
    bool MaskButtonDown{};
    bool ShowHint{};
    bool Reverse{};
    bool FixedScale{};
    bool LinkWorkDir{};
    int Scroll{};
    bool Douki2{};
    QString Mask;
    bool LinkDir{};
    bool PassHist{};
    bool HistActive{};
    TColor BgColor{};
    TColor ForeColor{};
    QString SendToExe;
    int GlobalCounter{};
    bool RowSelect{};
    bool GridLines{};
    bool HotTrack{};
    bool Sort{};
    int Rotate{};
    int Quality{};
    bool FileCount{};
    int AutoTimes{};
    int AutoInterval{};
    bool InfCheck{};
    int PanelHeight{};
    bool MSPLUS{};
    bool JPZSW{};
    QString SKey1;
    QString ToolName1, ToolName2, ToolName3;
    bool FolderSync{};
    int LeftWidth{};
    bool Fast{};
    // Turn JPEGs upright by their EXIF orientation.
    bool AutoRotate{};
    bool ColorManage{};
    bool ArchiveRightToLeft{};
    // Pictures larger than the view are shown whole, scaled down to it.
    bool FitToWindow{};
    // The thumbnails we make go to the desktop's shared cache (theirs are read in any case).
    bool ThumbnailsShared{};
    int ViewMode{};
    // The picture on show at exit, offered at the next start.
    QString LastCG;
};

// One setting read and written as it is: section, value name, member, default.
struct TSetting {
    const char *section;
    const char *name;
    std::variant<bool TSettings::*, int TSettings::*, QString TSettings::*> member;
    std::variant<bool, int, const char *> def;
    bool inProgramFolder = false; // a text default names a file in the program's folder
    QString defaultText() const;
};

// The settings that are read and written as they are, in the order of writing.
std::span<const TSetting> PlainSettings();
// Every setting of the table from the store (a value not there, or unreadable, takes its default).
void ReadPlainSettings(const TRegIniFile &ini, TSettings &settings);
void WritePlainSettings(TRegIniFile &ini, const TSettings &settings);
