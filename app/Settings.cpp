/*
 * Keeps one table of the settings stored as they are, and two loops over it: one reads each row
 * from the store into a TSettings value, the other writes each back, so one new row serves both
 * directions. Each row pairs a section and value name with a pointer to a TSettings member and a
 * default of the matching kind. std::visit picks the bool, int or text path by the member
 * pointer's type, and on reading that path takes the default out of the variant with std::get.
 * Rows are read and written in table order.
 */
#include "Settings.h"

#include "AppPaths.h"
#include "Registry.h"

namespace {

// Joins several lambdas into one callable whose call operators overload one another, so std::visit
// gets one handler per member type.
template <class... F> struct Overload : F... {
    using F::operator()...;
};
// Deduction guide: Overload{a, b, c} takes its base types from the lambdas it is given.
template <class... F> Overload(F...) -> Overload<F...>;

// Read at start and written at exit as they are, in the order of writing.
const TSetting kSettings[] = {
    {"Setting", "Douki2", &TSettings::Douki2, false},
    {"Setting", "GlobalCounter", &TSettings::GlobalCounter, 0},
    {"Setting", "MaskButton", &TSettings::MaskButtonDown, false},
    // The companion tools are Windows programs: on Linux the user names them, if any.
    {"Setting", "ToolName1", &TSettings::ToolName1, ""},
    {"Setting", "ToolName2", &TSettings::ToolName2, ""},
    {"Setting", "ToolName3", &TSettings::ToolName3, ""},
    {"Setting", "FixedScale", &TSettings::FixedScale, true},
    {"Setting", "PassHist", &TSettings::PassHist, true},
    {"Setting", "HistActive", &TSettings::HistActive, true},
    {"Window", "Hint", &TSettings::ShowHint, true},
    {"Setting", "LinkWorkDir", &TSettings::LinkWorkDir, true},
    {"Setting", "Reverse", &TSettings::Reverse, false},
    {"Setting", "Scroll", &TSettings::Scroll, 5},
    {"JPEG", "Fast", &TSettings::Fast, true},
    {"Setting", "AutoRotate", &TSettings::AutoRotate, true},
    {"Setting", "ColorManage", &TSettings::ColorManage, true},
    {"Setting", "ArchiveRightToLeft", &TSettings::ArchiveRightToLeft, false},
    {"Setting", "FitToWindow", &TSettings::FitToWindow, true}, // a new user sees the whole picture
    {"Setting", "ThumbnailsShared", &TSettings::ThumbnailsShared, true},
    // Every kind of picture the program and its shipped plug-ins open.
    {"Setting", "Mask", &TSettings::Mask,
     "*.jpg;*.jpeg;*.jpe;*.jfif;*.jpz;*.bmp;*.png;*.gif;*.tif;*.tiff;*.webp;*.avif;*.heic;*.heif;*.jxl"},
    {"Setting", "LinkDir", &TSettings::LinkDir, false},
    {"JPEG", "Sort", &TSettings::Sort, true},
    {"Setting", "Rotate", &TSettings::Rotate, 30},
    {"JPEG", "Quality", &TSettings::Quality, 100},
    {"Setting", "FileCount", &TSettings::FileCount, true},
    {"Setting", "AutoTimes", &TSettings::AutoTimes, 1},
    {"Setting", "AutoInterval", &TSettings::AutoInterval, 1400},
    {"Setting", "InfCheck", &TSettings::InfCheck, true},
    {"Setting", "JPZSW", &TSettings::JPZSW, true},
    {"Setting", "SKey1", &TSettings::SKey1, "KLDSEX"},
    {"Setting", "FolderSync", &TSettings::FolderSync, false},
    {"Setting", "MSPLUS", &TSettings::MSPLUS, false},
    {"Window", "BgColor", &TSettings::BgColor, int(clBtnFace)},
    {"Window", "ForeColor", &TSettings::ForeColor, 0x808080},
    {"Setting", "LastCG", &TSettings::LastCG, ""},
    {"Window", "LeftWidth", &TSettings::LeftWidth, 214},
    {"Setting", "SendToExe", &TSettings::SendToExe, ""},
    {"Filer", "RowSelect", &TSettings::RowSelect, true},
    {"Filer", "GridLines", &TSettings::GridLines, false},
    {"Filer", "HotTrack", &TSettings::HotTrack, false},
};

} // namespace

std::span<const TSetting> PlainSettings()
{
    return kSettings;
}

QString TSetting::defaultText() const
{
    // Only for text rows: std::get throws std::bad_variant_access when def holds a bool or an int.
    const QString text = QString::fromUtf8(std::get<const char *>(def));
    // With inProgramFolder the default is joined to ProgramFolder() by plain concatenation, with
    // no separator added here; every row of kSettings leaves the flag false.
    return inProgramFolder ? ProgramFolder() + text : text;
}

void ReadPlainSettings(const TRegIniFile &ini, TSettings &s)
{
    for (const TSetting &row : kSettings) {
        // Section and name are taken as Latin-1, one character per byte.
        const QString sec = QString::fromLatin1(row.section), name = QString::fromLatin1(row.name);
        // A row whose default kind differs from its member kind throws std::bad_variant_access
        // here; the write path never reads def.
        std::visit(Overload{
                       [&](bool TSettings::*m) { s.*m = ini.ReadBool(sec, name, std::get<bool>(row.def)); },
                       [&](int TSettings::*m) { s.*m = int(ini.ReadInteger(sec, name, std::get<int>(row.def))); },
                       [&](QString TSettings::*m) { s.*m = ini.ReadString(sec, name, row.defaultText()); },
                   },
                   row.member);
    }
}

void WritePlainSettings(TRegIniFile &ini, const TSettings &s)
{
    for (const TSetting &row : kSettings) {
        const QString sec = QString::fromLatin1(row.section), name = QString::fromLatin1(row.name);
        // Every row is written, those still at their default included.
        std::visit(Overload{
                       [&](bool TSettings::*m) { ini.WriteBool(sec, name, s.*m); },
                       [&](int TSettings::*m) { ini.WriteInteger(sec, name, s.*m); },
                       [&](QString TSettings::*m) { ini.WriteString(sec, name, s.*m); },
                   },
                   row.member);
    }
}
