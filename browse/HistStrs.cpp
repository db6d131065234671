/*
 * Keeps a most-recent-first path list and stores it under a registry key through TRegistry; Load
 * rebuilds it only through Add, so the same cap and duplicate rule hold for stored lists.
 */
#include "HistStrs.h"

#include "Registry.h"

#include <QRegularExpression>

int THistoryList::Add(const QString &s)
{
    const qsizetype at = m_items.indexOf(s);
    if (at >= 0) {
        m_items.move(at, 0);
        return 0;
    }
    m_items.prepend(s);
    while (m_items.size() > MaxCount)
        m_items.removeLast();
    return 0;
}

void THistoryList::Load(const QString &key)
{
    m_items.clear();
    TRegistry reg;
    if (!reg.OpenKey(key, false))
        return;
    qint64 count = 0;
    // A missing, unparsable or negative Count reads as an empty list.
    if (!TRegIniFile::parseInteger(reg.ReadString(QStringLiteral("Count")), count) || count < 0)
        count = 0;
    // Past the highest entry stored every read gives "BUG": one of them says all they would.
    static const QRegularExpression entryName(QStringLiteral("^[Hh](\\d{1,9})$"));
    qint64 highest = -1;
    for (const QString &name : reg.GetValueNames()) {
        const auto m = entryName.match(name);
        if (m.hasMatch())
            highest = std::max(highest, m.captured(1).toLongLong());
    }
    // Worked example: Count says 100 but H5 is the highest name, so count becomes 7: H6 reads
    // "BUG" once, then H5 down to H0.
    count = std::min(count, highest + 2);
    // Adding from the highest index down leaves H0 on top.
    for (qint64 i = count - 1; i >= 0; --i) {
        const QString name = QStringLiteral("H%1").arg(i);
        Add(reg.ValueExists(name) ? reg.ReadString(name) : QStringLiteral("BUG"));
    }
}

void THistoryList::Save(const QString &key) const
{
    TRegistry reg;
    reg.OpenKey(key, true);
    reg.WriteString(QStringLiteral("Count"), QString::number(m_items.size()));
    for (qsizetype i = 0; i < m_items.size(); ++i)
        reg.WriteString(QStringLiteral("H%1").arg(i), m_items[i]);
    reg.CloseKey();
}
