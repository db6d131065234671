#pragma once
// Where stepping through pictures stands: the list stepped through (the folder's pictures, or an
// archive's while its window is open), the place of the picture on show in it, the way the last
// step went, and the slideshow's passes. The window's controls show it; this holds it.

#include <QString>
#include <QStringList>

class TSteps {
public:
    // The place of the picture on show in the list stepped through, 1-based; 0 when it has none
    // (before the first step, or a picture from elsewhere).
    int Label1Tag = 0;
    // With no place, the gap of the list the picture on show stands in all the same (an archive
    // among the folder's pictures): a step forward takes the entry after it, back the one before.
    // -1: none, a step starts at either end.
    int gap = -1;
    // The way the last step went: 1 forward, -1 back.
    int direction = 1;
    bool SlideRunning = false;
    int SlidePasses = 0;
    // A step under way: a message box of its own may let a tick or another step in meanwhile.
    bool inStep = false;
    // A picture opened while the folder's search ran: its place in the list the search lands.
    QString pickedDuringSearch;

    // The archive on show in the archive window and its picture entries, in natural order.
    const QString &archive() const { return m_archive; }
    const QStringList &archivePictures() const { return m_archivePictures; }
    bool inArchive() const { return !m_archive.isEmpty(); }
    // The archive's pictures become the list, with no place in it yet.
    void enterArchive(const QString &archive, const QStringList &pictures);
    void leaveArchive();
    // The list stepped through: the archive's pictures while one is open, else the folder's.
    const QStringList &list(const QStringList &folderPictures) const
    {
        return inArchive() ? m_archivePictures : folderPictures;
    }

    // The place delta steps from pos in a list of count entries lands on, wrapping at both ends;
    // from 0 (nothing shown yet) forward starts at the first entry and backward at the last.
    static int WrapPosition(int pos, int delta, int count);
    // The place a step of delta through a list of count entries lands on, from the place or the gap.
    int target(int delta, int count) const;
    // A step of delta through a list of count entries: the place and the direction follow.
    void step(int delta, int count);
    // The picture on show is at place (0: none), in no gap.
    void takePlace(int place)
    {
        Label1Tag = place;
        gap = -1;
    }

private:
    QString m_archive;
    QStringList m_archivePictures;
};
