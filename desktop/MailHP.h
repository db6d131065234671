#pragma once
// TMailAndHP: opens the user's mail program on an address, or the browser on the home page,
// through the desktop. Only mailto: and http(s) addresses are handed on.

#include <QObject>
#include <QString>

// The program's maker: its home page and its mailbox.
inline const QString kMakerHomePage = QStringLiteral("https://www.korvane.jp/pictlane/");
inline const QString kMakerMail = QStringLiteral("pictlane@korvane.jp");

class TMailAndHP : public QObject {
public:
    explicit TMailAndHP(QObject *owner = nullptr);

    QString MailAddress;
    QString HomePageAddress = QStringLiteral("http://");

    // Opens "mailto:" + MailAddress.
    void SendMail();
    // Opens HomePageAddress when it is an http or https address.
    void OpenHomePage();
    // Whether the last launch was handed to the desktop.
    bool Succeeded() const { return m_succeeded; }

    // Whether url may go to the desktop: mailto:, http: and https: only, with a host for the web.
    static bool Launchable(const QUrl &url);

private:
    void launch(const QUrl &url);
    bool m_succeeded = false;
};
