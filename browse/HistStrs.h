#pragma once
// THistoryList: the paths of a history, most recent first, each once, at most MaxCount.
// Paths compare exactly: on Linux two spellings that differ in case are two files.

#include <QStringList>

class THistoryList {
public:
    // Puts s at the top: an entry equal to it moves there, else s goes in and the oldest
    // entries beyond MaxCount drop out. Always 0, the place of s.
    int Add(const QString &s);
    void Clear() { m_items.clear(); }
    qsizetype Count() const { return m_items.size(); }
    const QString &operator[](qsizetype i) const { return m_items[i]; }
    const QStringList &Strings() const { return m_items; }
    static constexpr int MaxCount = 32;

    // Reads the list kept under key (a registry path): "Count", then "H0" (the newest) onward,
    // a missing entry reading "BUG". A damaged store never makes it read past what it holds.
    void Load(const QString &key);
    // Writes "Count" and "H0".. under key. Throws EInOutError; the store is then as it was.
    void Save(const QString &key) const;

private:
    QStringList m_items;
};
