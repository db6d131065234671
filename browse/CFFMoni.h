#pragma once
// TFFMonitor: watches one folder and its sub-folders for files and folders being created,
// deleted or renamed (a change of a file's contents, size or times is not reported), and raises
// OnFFChange once per burst, EventTime milliseconds after its last change, on the user-interface
// thread. A new MonitorFolder takes over 200 ms after the last of a quick succession of changes.
//
// The watching runs on a thread of its own over inotify. It stays on the folder's file system,
// follows no links, and watches at most MaxWatches() folders: a larger tree (the root folder,
// a home) is watched at its top folder alone, so it never spends the user's inotify watches.
// Stopping never waits on anything but the thread's end: its wake-up exists before it starts.

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class TFFMonitor : public QObject {
public:
    // The owner must be a window; otherwise a message says so and nothing is watched.
    explicit TFFMonitor(QObject *owner);
    ~TFFMonitor() override;

    QString MonitorFolder() const { return m_folder; }
    // A path that differs from the stored one (exactly) is stored and watched after the delay.
    void setMonitorFolder(const QString &folder);
    // While true, changes are dropped (a report on its way too).
    bool MonitorRock = false;
    // The quiet time before a report, in milliseconds; 0 or less: no reports.
    int EventTime = 500;
    std::function<void()> OnFFChange;

    // The folder the watching thread is on now (empty: none), and how many folders it watches;
    // for tests and the curious.
    QString WatchedFolder() const;
    int WatchCount() const;
    // The most folders one sub-tree is watched in; tests lower it.
    static int MaxWatches();
    static void setMaxWatches(int n);

    static constexpr int kSwitchDelay = 200;

private:
    class TMonitorSub;
    void changeArrived();
    void restart();
    void report();

    QString m_folder;
    QString m_current; // the folder the watcher was started on
    QString m_pending;
    bool m_usable = false;
    QTimer m_reportTimer;
    QTimer m_switchTimer;
    std::unique_ptr<TMonitorSub> m_watcher;
};
