#pragma once

#include <QPdfView>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

class QPdfDocument;
class QSplitter;

namespace quillet {

class AnnotatedPdfView;
class DocumentSearch;
class SidePanel;

// The zoom box's values, which the zoom keys step through too.
inline constexpr int ZOOM_STEPS[] = {50, 75, 100, 125, 150, 200};

class RegionMarker;

// One open PDF in a tab: owns the on-screen document and its view.
class PdfTab : public QWidget {
    Q_OBJECT

public:
    // Loads file_path synchronously; throws Failure when the document does not load.
    explicit PdfTab(const QString& file_path, QWidget* parent = nullptr);
    ~PdfTab() override;

    int page_count() const;
    // Every zoom change keeps the point at the centre of the view where it is on its page; fitting
    // the page shows the page that was at the centre.
    void set_zoom_percent(int percent);
    void fit_width();
    void fit_page();
    // To the next zoom box value above or below the zoom shown now.
    void zoom_in();
    void zoom_out();
    void next_page();
    void prev_page();
    void go_to_page(int page_index);
    // The top of the first page and the bottom of the last one.
    void first_page();
    void last_page();
    int current_page() const;
    // The region marked on this tab's pages (region_marker.h), in page points.
    std::optional<QRectF> marked_region() const;

    // The find of this document, made when first asked for.
    DocumentSearch* search();
    // Shows or hides the outline and thumbnails beside the view (hidden at first).
    void set_side_panel_visible(bool visible);
    bool side_panel_visible() const;

    const QString file_path;
    QPdfDocument* document = nullptr;
    QPdfView* view = nullptr;
    SidePanel* side_panel = nullptr; // made when first shown
    RegionMarker* region_marker = nullptr;

Q_SIGNALS:
    // The view's current page changed (scrolling, jumps, zoom).
    void current_page_changed(int page);

private:
    void apply_zoom(QPdfView::ZoomMode mode, qreal factor);
    void step_zoom(int steps);
    // A place chosen in the side panel: the page's top, or further down it.
    void go_to_place(int page, QPointF location_pt);
    AnnotatedPdfView* annotated_view() const;

    QSplitter* splitter_ = nullptr;
    DocumentSearch* search_ = nullptr;
};

} // namespace quillet
