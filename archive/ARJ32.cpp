/*
 * Supplies the ARJ wrapper's module family and turns away the operations that would write an
 * archive. Arj32Family builds the family once, with the module name, the missing-module message
 * and the names of its command, open, close and listing functions. Add and MakeSfx throw
 * EArchiver, and Delete goes straight to TArchiver's own Delete.
 */
#include "ARJ32.h"

TArcFamily &Arj32Family()
{
    // A function-local static is built on the first call, which the language makes thread-safe,
    // and then shared by every caller, so one TArcLibrary and its entry cache serve all ARJ
    // wrappers.
    static TArcFamily family{TArcLibrary("unarj32j.so"), "この機能の使用には UNARJ32J.DLL が 必要です。", "Unarj",
                             "UnarjOpenArchive", "UnarjCloseArchive", "UnarjFindFirst", "UnarjFindNext"};
    return family;
}

int32_t TArj32::Add(uintptr_t, const QString &, QString &, const QStringList *, const QString &,
                    const TArchiverOptions &)
{
    throw EArchiver(QStringLiteral("お使いの UNARJ32J.DLL は書庫の作成機能をサポートしていません。"));
}

int32_t TArj32::Delete(uintptr_t wnd, const QString &archive, QString &output, const QStringList *files,
                       const QString &folder, const TArchiverOptions &options)
{
    // The engine behind the module cannot change an ARJ archive: the base's refusal, not LHA's
    // deletion.
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    return TArchiver::Delete(wnd, archive, output, files, folder, options);
}

int32_t TArj32::MakeSfx(uintptr_t, const QString &, QString &, const TArchiverOptions &)
{
    throw EArchiver(QStringLiteral("お使いの UNARJ32J.DLL は自己解凍書庫の作成機能をサポートしていません。"));
}
