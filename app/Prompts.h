#pragma once
// How the window's commands ask the user. Each question is a function the window fills with its
// dialog when it is built; a test puts an answer in its place. A cancel is false or an empty
// optional.

#include <QString>

#include <functional>
#include <optional>

class TKeyForm;

// A file dialog as its command prepares it. FileName is what the user chose; each use clears it
// first, so a cancel leaves it empty.
struct TFileDialog {
    enum class Kind { Open, SavePicture, Save };
    Kind kind = Kind::Open;
    QString Title, Filter, DefaultExt;
    QString InitialDir;
    QString FileName; // offered when the dialog opens (may be empty), chosen when it closes
};

struct TPrompts {
    // Shows a file dialog as prepared; false when cancelled (FileName then empty).
    std::function<bool(TFileDialog &dialog)> ExecuteDialog;
    // The passphrase dialog, offering a text (empty for none); confirm asks for it twice.
    std::function<std::optional<QString>(const QString &offered, bool confirm)> AskPassphrase;
    // The password of an archive's encrypted entries (archive, entry; again after a wrong one).
    std::function<std::optional<QString>(const QString &archive, const QString &entry, bool again)> AskArchivePassword;
    // The slideshow notice (TInfForm2): true for "次回から表示しない".
    std::function<std::optional<bool>()> AskSlideNotice;
    // The destination dialog of copy, move and rename (TShellForm): caption, prompt, current path.
    std::function<std::optional<QString>(const QString &caption, const QString &prompt, const QString &current)>
        AskShellName;
    // The wallpaper question (TInfForm3) with its caption: true for "タイル表示する".
    std::function<std::optional<bool>(const QString &caption)> AskWallpaper;
    // The settings dialog, filled: true for OK.
    std::function<bool(TKeyForm &dialog)> ExecuteSettings;
};
