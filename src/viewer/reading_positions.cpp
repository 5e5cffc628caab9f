#include "viewer/reading_positions.h"

#include <QFileInfo>
#include <QSettings>
#include <QVariantMap>

namespace quillet {

namespace {

const QString KEY = QStringLiteral("reading_positions");

// The path a file is known by whichever way it was opened (relative parts resolved).
QString full_path(const QString& file_path)
{
    return QFileInfo(file_path).absoluteFilePath();
}

QString zoom_text(const ReadingPosition& position)
{
    switch (position.zoom_mode) {
    case QPdfView::ZoomMode::FitToWidth:
        return QStringLiteral("fit_width");
    case QPdfView::ZoomMode::FitInView:
        return QStringLiteral("fit_page");
    case QPdfView::ZoomMode::Custom:
        break;
    }
    return QString::number(position.zoom_factor);
}

} // namespace

void ReadingPositions::remember(const QString& file_path, const ReadingPosition& position)
{
    const QString path = full_path(file_path);
    QVariantList entries{QVariantMap{{QStringLiteral("path"), path},
                                     {QStringLiteral("page"), position.page},
                                     {QStringLiteral("zoom"), zoom_text(position)}}};
    for (const QVariant& entry : settings_.value(KEY).toList()) {
        if (entries.size() >= LIMIT)
            break;
        if (entry.toMap().value(QStringLiteral("path")).toString() != path)
            entries.append(entry);
    }
    settings_.setValue(KEY, entries);
}

std::optional<ReadingPosition> ReadingPositions::recall(const QString& file_path) const
{
    const QString path = full_path(file_path);
    for (const QVariant& entry : settings_.value(KEY).toList()) {
        const QVariantMap map = entry.toMap();
        if (map.value(QStringLiteral("path")).toString() != path)
            continue;
        ReadingPosition position;
        position.page = qMax(0, map.value(QStringLiteral("page")).toInt());
        const QString zoom = map.value(QStringLiteral("zoom")).toString();
        bool ok = false;
        const qreal factor = zoom.toDouble(&ok);
        if (zoom == QLatin1String("fit_page")) {
            position.zoom_mode = QPdfView::ZoomMode::FitInView;
        } else if (ok && factor > 0) {
            position.zoom_mode = QPdfView::ZoomMode::Custom;
            position.zoom_factor = factor;
        }
        return position;
    }
    return std::nullopt;
}

} // namespace quillet
