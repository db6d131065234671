/*
 * Sets a picture file as the wallpaper by the first way that works: the running desktop's own tool
 * (gsettings, xfconf-query, or a Plasma script over the session bus), else the X root window's
 * background, else the Wayland wallpaper portal. ChangeWallpaper picks the route with
 * WallRouteFor, runs the matching via* helper, then falls back in that order, leaving in m_route
 * the way that took. Each external program goes through run, which waits at most kWaitMs.
 */
#include "WChanger.h"

#include "Portal.h"

#include "AppPaths.h"
#include "Registry.h"
#include "X11.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QUrl>

#include <xcb/xcb.h>

#include <unistd.h>

namespace {

constexpr int kWaitMs = 5000;

// Starts program with args directly, with no shell, and waits up to kWaitMs. If it does not finish
// in time it is killed and given one more second to end. The result is true only for a normal exit
// with code 0; out is filled only when the program finished.
bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(kWaitMs)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The desktops whose background lives in a gsettings schema: where, and whether the key takes
// a URI or a plain path.
struct GSettingsRoute {
    TWallRoute route;
    const char *schema;
    const char *key;
    bool uri;
    const char *darkKey; // GNOME 42 and later show this one in dark mode
};
constexpr GSettingsRoute kGSettings[] = {
    {TWallRoute::Gnome, "org.gnome.desktop.background", "picture-uri", true, "picture-uri-dark"},
    {TWallRoute::Cinnamon, "org.cinnamon.desktop.background", "picture-uri", true, nullptr},
    {TWallRoute::Mate, "org.mate.background", "picture-filename", false, nullptr},
};

// GNOME's, Cinnamon's and MATE's picture-options.
const char *optionFor(bool tiled, bool stretch)
{
    // Stretch wins over tiled, so (true, true) gives "stretched", and neither gives "centered".
    return stretch ? "stretched" : tiled ? "wallpaper" : "centered";
}

bool viaGSettings(const GSettingsRoute &r, const QString &path, bool tiled, bool stretch)
{
    const QString schema = QString::fromLatin1(r.schema);
    const QString value = r.uri ? QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()) : path;
    if (!run(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, QStringLiteral("picture-options"),
                                            QString::fromLatin1(optionFor(tiled, stretch))}))
        return false;
    // The file keeps its name from one use to the next: a value set again unchanged would not
    // make the desktop read the new picture.
    const QString key = QString::fromLatin1(r.key);
    run(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, key, QString()});
    if (!run(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, key, value}))
        return false;
    if (r.darkKey) {
        const QString dark = QString::fromLatin1(r.darkKey);
        run(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, dark, QString()});
        run(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, dark, value}); // older schemas lack it
    }
    return true;
}

// Every property on the xfce4-desktop channel whose name ends in /last-image is set, each next to
// its own image-style. -n creates a property that does not exist yet, and each picture is cleared
// before it is set.
bool viaXfconf(const QString &path, bool tiled, bool stretch)
{
    const QString channel = QStringLiteral("xfce4-desktop");
    QByteArray list;
    if (!run(QStringLiteral("xfconf-query"), {QStringLiteral("-c"), channel, QStringLiteral("-l")}, &list))
        return false;
    QStringList images;
    for (const QByteArray &line : list.split('\n'))
        if (line.trimmed().endsWith("/last-image"))
            images << QString::fromUtf8(line.trimmed());
    if (images.isEmpty())
        images << QStringLiteral("/backdrop/screen0/monitor0/workspace0/last-image");
    // image-style: 1 centred, 2 tiled, 3 stretched.
    const QString style = QString::number(stretch ? 3 : tiled ? 2 : 1);
    bool any = false;
    for (const QString &property : images) {
        QString styleProperty = property;
        styleProperty.replace(QLatin1String("/last-image"), QLatin1String("/image-style"));
        run(QStringLiteral("xfconf-query"), {QStringLiteral("-c"), channel, QStringLiteral("-p"), styleProperty,
                                             QStringLiteral("-n"), QStringLiteral("-t"), QStringLiteral("int"),
                                             QStringLiteral("-s"), style});
        run(QStringLiteral("xfconf-query"), {QStringLiteral("-c"), channel, QStringLiteral("-p"), property,
                                             QStringLiteral("-n"), QStringLiteral("-t"), QStringLiteral("string"),
                                             QStringLiteral("-s"), QString()});
        // run comes before ||, so every property is still set after one has succeeded; the result
        // is true when at least one final set worked.
        any = run(QStringLiteral("xfconf-query"),
                  {QStringLiteral("-c"), channel, QStringLiteral("-p"), property, QStringLiteral("-n"),
                   QStringLiteral("-t"), QStringLiteral("string"), QStringLiteral("-s"), path}) ||
              any;
    }
    return any;
}

// The script switches every desktop to the image plugin and writes Image twice (empty, then the
// URL), so an unchanged file name is read again. The call blocks for up to kWaitMs, and success
// means only that a reply came back rather than an error.
bool viaPlasma(const QString &path, bool tiled, bool stretch)
{
    // FillMode is QtQuick's Image.fillMode: 0 stretch, 3 tile, 6 pad (centred).
    const QString url = QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
    const QString script =
        QStringLiteral("for (const d of desktops()) { d.wallpaperPlugin = 'org.kde.image';"
                       " d.currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General'];"
                       " d.writeConfig('Image', ''); d.writeConfig('Image', '%1'); d.writeConfig('FillMode', %2); }")
            .arg(url, QString::number(stretch ? 0 : tiled ? 3 : 6));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"), QStringLiteral("org.kde.PlasmaShell"),
        QStringLiteral("evaluateScript"));
    call << script;
    return QDBusConnection::sessionBus().call(call, QDBus::Block, kWaitMs).type() == QDBusMessage::ReplyMessage;
}

} // namespace

// Names are tried in order, case-insensitively, and the first known one decides. For
// "ubuntu:GNOME", "UBUNTU" matches nothing and "GNOME" gives Gnome. When no name is known, X11
// gives XRoot, else Wayland gives Portal, else None.
TWallRoute WallRouteFor(const QString &currentDesktop, bool x11, bool wayland)
{
    for (const QString &name : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString d = name.trimmed().toUpper();
        if (d == QLatin1String("GNOME") || d == QLatin1String("UNITY") || d == QLatin1String("BUDGIE") ||
            d == QLatin1String("PANTHEON") || d == QLatin1String("GNOME-CLASSIC") || d == QLatin1String("GNOME-FLASHBACK"))
            return TWallRoute::Gnome;
        if (d == QLatin1String("X-CINNAMON") || d == QLatin1String("CINNAMON"))
            return TWallRoute::Cinnamon;
        if (d == QLatin1String("MATE"))
            return TWallRoute::Mate;
        if (d == QLatin1String("XFCE"))
            return TWallRoute::Xfce;
        if (d == QLatin1String("KDE"))
            return TWallRoute::Plasma;
    }
    if (x11)
        return TWallRoute::XRoot;
    return wayland ? TWallRoute::Portal : TWallRoute::None;
}

QString WallpaperFile()
{
    return WallpaperFile(ProgramFolder());
}

// program is joined to "Wall.bmp" with no separator, so it must end with one. XDG_DATA_HOME counts
// only when it is absolute, else ~/.local/share is used; the result of mkpath is not checked.
QString WallpaperFile(const QString &program)
{
    if (!IsInstalledFolder(program) && ::access(QFile::encodeName(program).constData(), W_OK) == 0)
        return program + QStringLiteral("Wall.bmp");
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    const QString data = home.startsWith(QLatin1Char('/')) ? home : QDir::homePath() + QStringLiteral("/.local/share");
    QDir().mkpath(data + QStringLiteral("/Korvane"));
    return data + QStringLiteral("/Korvane/Wall.bmp");
}

TWallChanger::TWallChanger(QObject *owner) : QObject(owner) {}

void TWallChanger::ChangeWallpaper(TWallDone done)
{
    try {
        TRegIniFile ini(QStringLiteral("Control Panel"));
        const QString desktop = QStringLiteral("Desktop");
        ini.WriteString(desktop, QStringLiteral("TileWallpaper"), Tiling ? QStringLiteral("1") : QStringLiteral("0"));
        ini.WriteString(desktop, QStringLiteral("WallpaperStyle"), Stretch ? QStringLiteral("2") : QStringLiteral("0"));
        ini.WriteString(desktop, QStringLiteral("WallpaperOriginX"), QString::number(OriginX));
        ini.WriteString(desktop, QStringLiteral("WallpaperOriginY"), QString::number(OriginY));
        ini.UpdateFile();
    } catch (const std::exception &) {
        // The values are a record for other programs; the wallpaper itself is what counts.
    }

    // With WAYLAND_DISPLAY set, x11 stays false even if DISPLAY is set too, so the root fallback
    // is never tried under Wayland.
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY") && !wayland;
    // m_route starts as the desktop's route; the fallbacks below overwrite it with the way that
    // took, or with None.
    m_route = WallRouteFor(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), x11, wayland);
    bool taken = false;
    switch (m_route) {
    case TWallRoute::Gnome:
    case TWallRoute::Cinnamon:
    case TWallRoute::Mate:
        for (const GSettingsRoute &r : kGSettings)
            if (r.route == m_route)
                taken = viaGSettings(r, WallpaperName, Tiling, Stretch);
        break;
    case TWallRoute::Xfce:
        taken = viaXfconf(WallpaperName, Tiling, Stretch);
        break;
    case TWallRoute::Plasma:
        taken = viaPlasma(WallpaperName, Tiling, Stretch);
        break;
    // These routes have no desktop tool, so taken stays false and the fallbacks decide.
    case TWallRoute::Portal:
    case TWallRoute::XRoot:
    case TWallRoute::None:
        break;
    }
    // A desktop that would not take it may still sit on an X root that shows it.
    if (!taken && x11) {
        // An unreadable file gives a null image, which skips the root fallback.
        QImage picture(WallpaperName);
        taken = !picture.isNull() && SetRootBackground(picture, Tiling, Stretch, QPoint(OriginX, OriginY));
        if (taken)
            m_route = TWallRoute::XRoot;
    }
    // On Wayland the portal is the last way; the desktop may ask the user first, so the answer
    // comes later.
    if (!taken && wayland) {
        // done moves into the callback and runs once the portal answers; the return below keeps it
        // from also running now. Any answer other than Done sets m_route to None.
        m_route = TWallRoute::Portal;
        QVariantMap options;
        options.insert(QStringLiteral("show-preview"), false);
        options.insert(QStringLiteral("set-on"), QStringLiteral("background"));
        portal::request(QStringLiteral("org.freedesktop.portal.Wallpaper"), QStringLiteral("SetWallpaperURI"),
                        {QString(), QString::fromUtf8(QUrl::fromLocalFile(WallpaperName).toEncoded())}, options, this,
                        [this, done = std::move(done)](const portal::TAnswer &answer) {
                            const bool set = answer.outcome == portal::TOutcome::Done;
                            if (!set)
                                m_route = TWallRoute::None;
                            done(set, portal::problemText(answer));
                        });
        return;
    }
    // Routes settled at once call done before ChangeWallpaper returns, with an empty problem.
    if (!taken)
        m_route = TWallRoute::None;
    done(taken, QString());
}

// Paints picture on a canvas the size of the first screen, uploads it to a pixmap made on a
// connection of its own, and makes that pixmap the root's background.
bool SetRootBackground(const QImage &picture, bool tiled, bool stretch, QPoint origin, const QByteArray &display)
{
    // A connection of our own: keeping the pixmap past our exit keeps everything the
    // connection made, which must not be Qt's.
    x11::TConnection owned = x11::connect(display);
    xcb_connection_t *c = owned.get();
    if (!c || picture.isNull())
        return false;
    const xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // Canvas pixels are 32-bit RGB and are sent unchanged, so only depth 24 or 32 roots are
    // accepted.
    if (s->root_depth != 24 && s->root_depth != 32)
        return false;
    const int w = s->width_in_pixels, h = s->height_in_pixels;
    QImage canvas(w, h, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        if (stretch) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(canvas.rect(), picture);
        } else if (tiled) {
            QBrush brush(picture);
            brush.setTransform(QTransform::fromTranslate(origin.x(), origin.y()));
            p.fillRect(canvas.rect(), brush);
        } else {
            // A picture larger than the screen gets negative offsets and is cropped evenly: 2000
            // wide on a 1920 screen is drawn at x = -40.
            p.drawImage((w - picture.width()) / 2, (h - picture.height()) / 2, picture);
        }
    }
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, s->root_depth, pixmap, s->root, uint16_t(w), uint16_t(h));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // Strips that fit in one request.
    const size_t maxBytes = size_t(xcb_get_maximum_request_length(c)) * 4 - 64;
    const int rows = std::max(1, int(maxBytes / size_t(canvas.bytesPerLine())));
    for (int y = 0; y < h; y += rows) {
        const int n = std::min(rows, h - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(w), uint16_t(n), 0, int16_t(y), 0,
                      s->root_depth, uint32_t(canvas.bytesPerLine() * n), canvas.constScanLine(y));
    }
    // Only the GC is freed; the pixmap has to stay for the root to show it.
    xcb_free_gc(c, gc);

    const uint32_t esetroot = x11::atom(c, "ESETROOT_PMAP_ID"), xrootpmap = x11::atom(c, "_XROOTPMAP_ID");
    // The previous setter's pixmap lives on only for the root: free it.
    uint32_t old = 0;
    // Killing a resource id frees all resources of the client that made it, which ends the
    // previous setter's retained connection. This is skipped when the property is absent or 0.
    if (x11::property32(c, s->root, esetroot, XCB_ATOM_PIXMAP, &old, 1) && old)
        xcb_kill_client(c, old);
    // Both properties name the new pixmap, so the next setter finds it in ESETROOT_PMAP_ID and can
    // free it.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, s->root, xrootpmap, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, s->root, esetroot, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    xcb_change_window_attributes(c, s->root, XCB_CW_BACK_PIXMAP, &pixmap);
    // A zero width and height clear the whole root, which repaints it with the new background.
    xcb_clear_area(c, 0, s->root, 0, 0, 0, 0);
    // The pixmap survives the disconnect at return until a later setter kills this client.
    xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    // Disconnecting does not flush: a round trip first, so all of it reaches the server.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return true;
}
