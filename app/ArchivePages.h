#pragma once
// The archive on show as the window reads it: its listing, and its entries taken out one at a
// time into a folder, with the password that opened one of its entries kept in memory for its
// next pages (no question per page) and forgotten when another archive opens. Used on the
// window's thread (the password it keeps is the window's); the archiver modules it drives may be
// driven from workers at the same time (an archive's cover), which they bear (ARCHIVES.h).

#include "SecretText.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TArchivePages {
public:
    // The password of an entry; again after a wrong one. An empty optional is a cancel.
    using TAskPassword = std::function<std::optional<QString>(bool again)>;

    // The names in archive, in its own order. Throws EArchiver when it cannot be read, said as an
    // archive whose names are encrypted where that is why, and when its module is missing.
    static QStringList List(const QString &archive, uintptr_t window);
    // archive is the one on show now: a password kept for another is forgotten.
    void opened(const QString &archive);
    // Takes entry out of archive into folder (ending in '/'), a copy left there by an earlier one
    // removed first, so that a failure leaves no stale file to stand in for it. The path the
    // entry lands at; empty only when the user cancelled the password question. Throws EArchiver
    // for a folder without room, for an encrypted entry whose module takes no password, and for
    // an entry that did not come out whole (a damaged archive).
    QString extract(const QString &archive, const QString &entry, const QString &folder, uintptr_t window,
                    const TAskPassword &ask);

private:
    QString m_passwordFor;
    TSecretText m_password;
};
