// The stand-in portal as a program of its own, for a bus to start on demand as it starts the
// real portal: standin_portal [--trigger TEXT] [--screenshot FILE]. Ends with the bus.
#include "StandInPortal.h"

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TStandInPortal::TBehaviour behaviour;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--trigger"))
            behaviour.boundTrigger = args[i + 1];
        else if (args[i] == QLatin1String("--screenshot"))
            behaviour.screenshotFile = args[i + 1];
    }
    TStandInPortal portal(behaviour);
    if (!portal.registered())
        return 1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [] {
        if (!QDBusConnection::sessionBus().isConnected())
            QCoreApplication::quit();
    });
    watch.start(500);
    return app.exec();
}
