/*
 * Routes error messages to a replaceable reporter, logging through qWarning when none is set, and
 * turns the exception being handled into a user-facing message, with EAbort mapping to an empty
 * message so it is never reported.
 */
#include "Exceptions.h"

#include <QtDebug>

#include <new>

namespace {
std::function<void(const QString &)> &reporter()
{
    // A function-local static is constructed on first use, so SetErrorReporter works even from
    // static initialisation.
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

QString CurrentExceptionMessage()
{
    try {
        // Rethrows the exception currently being handled, so this must be called from inside a
        // catch block; without one std::terminate runs.
        throw;
    } catch (const EAbort &) {
        return {};
    } catch (const Exception &e) {
        return e.message();
    } catch (const std::bad_alloc &) {
        return QStringLiteral("メモリが不足しています");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("不明なｴﾗｰが発生しました");
    }
}

QString ExceptionMessage(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (...) {
        return CurrentExceptionMessage();
    }
}

void ReportCurrentException()
{
    const QString message = CurrentExceptionMessage();
    if (!message.isEmpty())
        ReportError(message);
}

QString ioErrorMessage(const QString &action, const QString &path, const QString &reason)
{
    return QStringLiteral("%1できません: %2\n%3").arg(action, path, reason);
}
