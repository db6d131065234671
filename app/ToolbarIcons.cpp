#include "ToolbarIcons.h"

#include <QString>

QIcon ToolbarIcon(const char *name)
{
    const QString n = QString::fromLatin1(name);
    return QIcon::fromTheme(n, QIcon(QStringLiteral(":/icons/") + n + QStringLiteral(".svg")));
}
