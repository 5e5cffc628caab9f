#include "viewer/app_icon.h"

#include <QFileInfo>

namespace quillet {

QStringList app_icon_candidates()
{
    return {QStringLiteral("assets/icon2.ico"), QStringLiteral("assets/icon2.png"),
            QStringLiteral("assets/icon.ico")};
}

QIcon choose_app_icon(const QStringList& paths)
{
    for (const QString& path : paths) {
        if (!QFileInfo::exists(path))
            continue;
        QIcon icon(path);
        // QIcon loads lazily; an unreadable file only shows as an icon without sizes.
        if (!icon.isNull() && !icon.availableSizes().isEmpty())
            return icon;
    }
    return {};
}

} // namespace quillet
