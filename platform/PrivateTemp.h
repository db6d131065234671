#pragma once
// The program's private temporary folder: created mode 0700 under the system's temporary folder,
// removed with everything in it when the object dies. Deciphered pictures and extracted archive
// entries live here so that no other user can read them or plant a link in their place.
//
// A run that is killed cannot remove what it made. So the folder carries a mark saying which run
// it is (process, its start time, the boot), and the temporary files a run writes elsewhere
// (beside a file it saves, in the thumbnail cache) are recorded in it while they exist
// (TTempRecord). A later start removes the folders of runs no longer alive, and the files they
// recorded (RemoveLeftovers); never a folder without our mark, nor one of a run still alive.

#include <QByteArray>
#include <QString>

class TPrivateTemp {
public:
    // Throws EInOutError when the folder cannot be created. Under root, the system's temporary
    // folder unless given.
    explicit TPrivateTemp(const QString &root = QString());
    ~TPrivateTemp();
    TPrivateTemp(const TPrivateTemp &) = delete;
    TPrivateTemp &operator=(const TPrivateTemp &) = delete;

    // The folder with a trailing "/".
    const QString &path() const { return m_path; }

    // The process-wide instance, or nullptr before main created one. Set and cleared on the
    // window's thread while no worker runs; read from any thread.
    static TPrivateTemp *instance();

private:
    QString m_path;
};

// Records a temporary file being written outside the private folder, for as long as the object
// lives (made as soon as the file's name is known, gone once it was renamed or removed). Nothing is
// recorded without a private folder. Any thread.
class TTempRecord {
public:
    explicit TTempRecord(const QByteArray &tempFile);
    ~TTempRecord();
    TTempRecord(const TTempRecord &) = delete;
    TTempRecord &operator=(const TTempRecord &) = delete;

private:
    QByteArray m_record;
};

// Removes, under root (the system's temporary folder unless given), the private folders of our
// runs that are no longer alive, and first the temporary files they recorded, where these are
// still plain files of ours named as our temporary files are. Returns how many folders went.
// Any thread; slow on a crowded folder, so not the window's.
int RemoveLeftovers(const QString &root = QString());
