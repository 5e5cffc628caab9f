#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

class QPdfDocument;
class QPdfView;

namespace quillet {

class RegionMarker;

// One open PDF in a tab: owns the on-screen document and its view.
class PdfTab : public QWidget {
    Q_OBJECT

public:
    // Loads file_path synchronously; throws Failure when the document does not load.
    explicit PdfTab(const QString& file_path, QWidget* parent = nullptr);

    int page_count() const;
    void set_zoom_percent(int percent);
    void fit_width();
    void fit_page();
    void next_page();
    void prev_page();
    void go_to_page(int page_index);
    int current_page() const;
    // The region marked on this tab's pages (region_marker.h), in page points.
    std::optional<QRectF> marked_region() const;

    const QString file_path;
    QPdfDocument* document = nullptr;
    QPdfView* view = nullptr;
    RegionMarker* region_marker = nullptr;
};

} // namespace quillet
