#pragma once
// TWallChanger: makes a picture file the desktop's wallpaper, tiled, centred or stretched.
// The desktop's own setting is changed where a desktop is running (GNOME, Cinnamon and MATE
// through gsettings, Xfce through xfconf, KDE Plasma through its scripting interface), else the
// X root window's background, else the wallpaper portal on Wayland. The values under the
// registry key "Control Panel\Desktop" are written as well. User-interface thread only;
// programs are started without a shell and waited for a few seconds at most.

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>

enum class TWallRoute { None, Gnome, Cinnamon, Mate, Xfce, Plasma, XRoot, Portal };

class TWallChanger : public QObject {
public:
    explicit TWallChanger(QObject *owner = nullptr);

    QString WallpaperName;
    bool Tiling = false;
    bool Stretch = false;
    int OriginX = 0;
    int OriginY = 0;

    // Writes the registry values and sets the wallpaper, then done(whether a desktop took it, and
    // why not where it says). At once for the desktops' own tools and the X root; through the
    // wallpaper portal (Wayland) later, after the desktop may have asked the user. Never blocks
    // on the portal; nothing comes once this object is gone.
    using TWallDone = std::function<void(bool taken, const QString &problem)>;
    void ChangeWallpaper(TWallDone done);
    // The way the last ChangeWallpaper went.
    TWallRoute LastRoute() const { return m_route; }

private:
    TWallRoute m_route = TWallRoute::None;
};

// The way to the wallpaper of the desktop named by XDG_CURRENT_DESKTOP (a ":" list), given
// whether an X11 display or a Wayland one is there.
TWallRoute WallRouteFor(const QString &currentDesktop, bool x11, bool wayland);

// Sets the root window's background of display (empty: $DISPLAY) to picture, tiled from
// origin or centred (stretched when stretch). The pixmap outlives this program, as desktop
// setters do. False when there is no such display or its visual is not true colour.
bool SetRootBackground(const QImage &picture, bool tiled, bool stretch, QPoint origin = {},
                       const QByteArray &display = {});

// Where the wallpaper file is kept: "Wall.bmp" in the program's folder when that is writable and
// not an install's (IsInstalledFolder), else in $XDG_DATA_HOME/Korvane/.
QString WallpaperFile(const QString &programFolder);
QString WallpaperFile();
