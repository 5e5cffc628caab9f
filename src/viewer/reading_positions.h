#pragma once

#include <QPdfView>
#include <QString>

#include <optional>

class QSettings;

namespace quillet {

// Where a file was left: its page (0-based) and its zoom.
struct ReadingPosition {
    int page = 0;
    QPdfView::ZoomMode zoom_mode = QPdfView::ZoomMode::FitToWidth;
    qreal zoom_factor = 1.0; // with ZoomMode::Custom
};

// The positions of the files read last, newest first, kept in the settings store under
// `reading_positions` beside `last_dir`, one entry per full path.
class ReadingPositions {
public:
    explicit ReadingPositions(QSettings& settings) : settings_(settings) {}

    void remember(const QString& file_path, const ReadingPosition& position);
    std::optional<ReadingPosition> recall(const QString& file_path) const;

    static constexpr int LIMIT = 50;

private:
    QSettings& settings_;
};

} // namespace quillet
