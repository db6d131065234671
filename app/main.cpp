#include "Application.h"
#include "JPEG.h"
#include "MainUnit.h"
#include "Preload.h"
#include "PrivateTemp.h"
#include "Splash.h"
#include "StartTrace.h"
#include "TermSignals.h"
#include "Workers.h"

#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QThreadPool>

int main(int argc, char **argv)
{
    // The first picture decodes on the second core while the window system comes up. (Qt takes
    // its own options out of the arguments later; a file name starting with "-" is rare.)
    StartMark("main");
    TSplash::startClock();
    TPreload preload;
    QStringList first;
    if (argc > 1 && argv[1][0] != '-')
        first.append(QFile::decodeName(argv[1]));
    preload.start(TMainForm::FirstPicture(first, QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + '/'),
                  JpegDefaults, QSize(1280, 1024), 4'000'000, TMainForm::FirstFitInto());

    const QByteArray platform =
        PreferredPlatform(qgetenv("QT_QPA_PLATFORM"), qgetenv("XDG_SESSION_TYPE"), qgetenv("WAYLAND_DISPLAY"));
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    TApplication app(argc, argv);
    // Ours alone: the programs we start choose for themselves.
    if (!platform.isEmpty())
        qunsetenv("QT_QPA_PLATFORM");
    StartMark("application");
    std::unique_ptr<TPrivateTemp> temp;
    try {
        temp = std::make_unique<TPrivateTemp>();
    } catch (const Exception &e) {
        TApplication::ShowException(e.message());
        return 1;
    }
    if (const QScreen *s = QGuiApplication::primaryScreen())
        JpegDefaults.EightBitOutput = s->depth() <= 8;
    if (JpegDefaults.EightBitOutput)
        preload.take(QString()); // decoded for a deeper screen than this one

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    // Asked to stop from outside: close as the user would, so settings are saved and temporary
    // files go, then leave every event loop, those of open dialogs too.
    TTermSignals term([](int) {
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
    TSplash::checkpoint(QStringLiteral("プログラムをロード中です"));
    // A window that cannot be built says why, as a failure of any command does.
    std::unique_ptr<TMainForm> form;
    try {
        form = std::make_unique<TMainForm>(args);
        StartMark("form-made");
        form->setPreload(&preload);
        form->show();
    } catch (...) {
        ReportCurrentException();
        return 1;
    }
    StartMark("form-shown");
    // What killed runs left behind goes, off the window's thread.
    RunOnWorker(*QThreadPool::globalInstance(), [] { RemoveLeftovers(); });
    return app.exec();
}
