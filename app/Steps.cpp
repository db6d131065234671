/*
 * Moves the place through the stepped list; target() lands by a modular wrap from either the place
 * or the gap.
 */
#include "Steps.h"

void TSteps::enterArchive(const QString &archive, const QStringList &pictures)
{
    m_archive = archive;
    m_archivePictures = pictures;
    Label1Tag = 0;
}

void TSteps::leaveArchive()
{
    gap = -1;
    m_archive.clear();
    m_archivePictures.clear();
}

int TSteps::WrapPosition(int pos, int delta, int count)
{
    if (count <= 0)
        return 0;
    // Outside 1..count counts as no place: forward then starts at 1 and back at count, e.g. delta
    // -1, count 5 gives 5.
    if (pos < 1 || pos > count)
        pos = delta >= 0 ? 0 : count + 1;
    // Shifts to 0-based and corrects C++'s negative remainder: pos 1, delta -1, count 5 gives r
    // -1, then 5.
    const int r = (pos + delta - 1) % count;
    return (r < 0 ? r + count : r) + 1;
}

int TSteps::target(int delta, int count) const
{
    if (Label1Tag != 0 || gap < 0 || count <= 0 || delta == 0)
        return WrapPosition(Label1Tag, delta, count);
    // Between entries gap and gap + 1: the first step either way is to a neighbour of the gap.
    const int pos = delta > 0 ? gap + delta : gap + delta + 1;
    const int r = (pos - 1) % count;
    return (r < 0 ? r + count : r) + 1;
}

void TSteps::step(int delta, int count)
{
    direction = delta > 0 ? 1 : -1;
    takePlace(target(delta, count));
}
