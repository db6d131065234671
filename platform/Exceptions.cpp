#include "Exceptions.h"

#include <QtDebug>

#include <new>

namespace {
std::function<void(const QString &)> &reporter()
{
    static std::function<void(const QString &)> r;
    return r;
}
} // namespace

void ReportError(const QString &message)
{
    if (reporter())
        reporter()(message);
    else
        qWarning().noquote() << message;
}

void SetErrorReporter(std::function<void(const QString &)> r)
{
    reporter() = std::move(r);
}

void ReportCurrentException()
{
    try {
        throw;
    } catch (const EAbort &) {
    } catch (const Exception &e) {
        ReportError(e.message());
    } catch (const std::bad_alloc &) {
        ReportError(QStringLiteral("メモリが不足しています"));
    } catch (const std::exception &e) {
        ReportError(QString::fromUtf8(e.what()));
    } catch (...) {
        ReportError(QStringLiteral("不明なｴﾗｰが発生しました"));
    }
}

QString ioErrorMessage(const QString &action, const QString &path, const QString &reason)
{
    return QStringLiteral("%1できません: %2\n%3").arg(action, path, reason);
}
