/*
 * Makes portal calls on the session bus. request creates a TRequest parented to the caller's
 * context. The TRequest listens for the Response signal at the predicted request path, then makes
 * the call, and moves its subscription if the portal returns another path. finish hands the answer
 * to the callback once, unsubscribes and deletes the request. A single-shot timer ends any request
 * still waiting with TimedOut. probe reads an interface's version property, problemText turns
 * outcomes into messages, and the stream operators marshal TShortcut as a structure.
 */
#include "Portal.h"

#include "Exceptions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QRandomGenerator>
#include <QTimer>

namespace portal {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// These errors mean the interface is missing, which becomes NoPortal; any other error becomes
// Failed.
bool absent(const QDBusError &error)
{
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownProperty:
        return true;
    default:
        return false;
    }
}

// The counter keeps tokens from one run distinct; each token gives its own request path.
QString freshToken()
{
    static uint serial = 0;
    return QStringLiteral("pictlane%1_%2").arg(++serial).arg(QRandomGenerator::global()->generate());
}

} // namespace

// One request in flight: child of the caller's context, so a window that closes takes its
// requests (and their callbacks) with it.
class TRequest : public QObject {
    Q_OBJECT
public:
    TRequest(QObject *context, TAnswerFn done, int timeoutMs) : QObject(context), m_done(std::move(done))
    {
        // Parented to the request, so the timer goes when the request does.
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, Guarded([this] {
                    // Asks the portal to close its request; the reply is not awaited.
                    if (!m_path.isEmpty())
                        QDBusConnection::sessionBus().asyncCall(
                            QDBusMessage::createMethodCall(kService, m_path, kRequest, QStringLiteral("Close")));
                    finish({TOutcome::TimedOut, {}, {}});
                }));
        timer->start(timeoutMs);
    }

    void start(const QString &interface, const QString &method, const QVariantList &args, QVariantMap options)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Deferred by a zero timer, so done never runs before request() returns, the same as for a
        // real answer.
        if (!bus.isConnected()) {
            QTimer::singleShot(0, this, Guarded([this, bus] {
                                   finish({TOutcome::NoPortal, {}, bus.lastError().message()});
                               }));
            return;
        }
        // Listening before the call: the answer may come before the call's reply does.
        const QString token = freshToken();
        options.insert(QStringLiteral("handle_token"), token);
        // The predicted path, for example ":1.42" with token "t" gives ".../request/1_42/t".
        listen(requestPath(bus.baseService(), token));
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, interface, method);
        QVariantList all = args;
        all << options;
        call.setArguments(all);
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, Guarded([this](QDBusPendingCallWatcher *w) {
                    w->deleteLater();
                    const QDBusPendingReply<QDBusObjectPath> reply = *w;
                    if (reply.isError()) {
                        finish({absent(reply.error()) ? TOutcome::NoPortal : TOutcome::Failed,
                                {},
                                reply.error().message()});
                        return;
                    }
                    // Only when the portal chose another path is the subscription moved there.
                    if (reply.value().path() != m_path)
                        listen(reply.value().path());
                }));
    }

public Q_SLOTS:
    void response(uint code, const QVariantMap &results)
    {
        Guarded([&] {
            // 0 is Done, 1 is Cancelled, and any other code is Failed.
            finish({code == 0 ? TOutcome::Done : code == 1 ? TOutcome::Cancelled : TOutcome::Failed, results, {}});
        })();
    }

private:
    void listen(const QString &path)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The old subscription is dropped first, so at most one Response connection exists.
        if (!m_path.isEmpty())
            bus.disconnect(kService, m_path, kRequest, QStringLiteral("Response"), this,
                           SLOT(response(uint, QVariantMap)));
        m_path = path;
        bus.connect(kService, m_path, kRequest, QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
    }

    void finish(const TAnswer &answer)
    {
        // The timer, the reply error and the Response can each reach here; only the first gets
        // through.
        if (!m_done)
            return;
        // Emptied before done runs, so a finish reached again from inside done does nothing.
        const TAnswerFn done = std::move(m_done);
        m_done = nullptr;
        if (!m_path.isEmpty())
            QDBusConnection::sessionBus().disconnect(kService, m_path, kRequest, QStringLiteral("Response"), this,
                                                     SLOT(response(uint, QVariantMap)));
        // Deferred deletion keeps this object alive while done runs below.
        deleteLater();
        done(answer);
    }

    TAnswerFn m_done;
    QString m_path;
};

QString requestPath(const QString &uniqueName, const QString &token)
{
    QString sender = uniqueName;
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void request(const QString &interface, const QString &method, const QVariantList &args, QVariantMap options,
             QObject *context, TAnswerFn done, int timeoutMs)
{
    // Owned by context, and deleted by its own finish when it ends first.
    auto *r = new TRequest(context, std::move(done), timeoutMs);
    r->start(interface, method, args, std::move(options));
}

void probe(const QString &interface, QObject *context, std::function<void(bool, uint)> done, int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Deferred like a real reply; with context as receiver, nothing runs if context is gone.
        QTimer::singleShot(0, context, Guarded([done = std::move(done)] { done(false, 0); }));
        return;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // Properties.Get(interface, "version") on the portal object; an error of any kind gives
    // done(false, 0).
    get << interface << QStringLiteral("version");
    // Parented to context, so the watcher and its callback go with it.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, timeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     Guarded([done = std::move(done)](QDBusPendingCallWatcher *w) {
                         w->deleteLater();
                         const QDBusPendingReply<QDBusVariant> reply = *w;
                         if (reply.isError())
                             done(false, 0);
                         else
                             done(true, reply.value().variant().toUInt());
                     }));
}

QString problemText(const TAnswer &answer)
{
    switch (answer.outcome) {
    case TOutcome::Done:
        return {};
    case TOutcome::Cancelled:
        return QStringLiteral("取り消されました。");
    case TOutcome::NoPortal:
        return QStringLiteral("このﾃﾞｽｸﾄｯﾌﾟにはこの機能のﾎﾟｰﾀﾙ(xdg-desktop-portal)がありません。");
    case TOutcome::TimedOut:
        return QStringLiteral("ﾃﾞｽｸﾄｯﾌﾟが %1 秒以内に応答しませんでした。").arg(kDefaultTimeoutMs / 1000);
    case TOutcome::Failed:
        break;
    }
    // The bus's text follows when there is one.
    return answer.error.isEmpty() ? QStringLiteral("ﾃﾞｽｸﾄｯﾌﾟが要求を受け付けませんでした。")
                                  : QStringLiteral("ﾃﾞｽｸﾄｯﾌﾟが要求を受け付けませんでした。\n%1").arg(answer.error);
}

void registerTypes()
{
    // The static initialiser runs once, on the first call.
    static const bool once = [] {
        qDBusRegisterMetaType<TShortcut>();
        qDBusRegisterMetaType<TShortcuts>();
        return true;
    }();
    (void)once;
}

} // namespace portal

QDBusArgument &operator<<(QDBusArgument &arg, const portal::TShortcut &s)
{
    // Marshalled as a structure of id and property map, read back in the same order below.
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, portal::TShortcut &s)
{
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

#include "Portal.moc"
