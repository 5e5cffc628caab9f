#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <utility>

class QWidget;

namespace quillet {

class AnnotatedPdfView;

// The region of the page a user marks with the mouse, for printing only that part of every page:
// a drag on a page while marking is on, or a Shift+drag at any time, draws a rectangle that is kept
// in page points (so it holds at every zoom and scroll position), outlined over every page, and
// replaced by the next drag. Esc clears it. The region belongs to the tab, not to the file.
class RegionMarker : public QObject {
    Q_OBJECT

public:
    explicit RegionMarker(AnnotatedPdfView* view);

    std::optional<QRectF> region() const { return region_; }
    bool marking() const { return marking_; }
    // Marking on: a plain drag marks. Off also clears the region, as the toolbar's second press does.
    void set_marking(bool on);
    // No region, marking off.
    void clear();

    // The page under a point of the view's viewport and the point on it, in points from the page's
    // top-left corner; nullopt off every page.
    std::optional<std::pair<int, QPointF>> page_point(QPointF viewport_pos) const;
    // The point on page under viewport_pos, held inside that page.
    QPointF point_on_page(int page, QPointF viewport_pos) const;

    // Edges within this of the page's edges are moved onto them: a label that starts at the page's
    // corner is marked from the corner even when the drag began a little inside.
    static constexpr double SNAP_PT = 2.0 * 72.0 / 25.4;
    static QRectF snapped(const QRectF& rect_pt, QSizeF page_pt);

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Overlay;
    friend class Overlay;
    QSizeF page_size(int page) const;

    AnnotatedPdfView* view_;
    Overlay* overlay_;
    bool marking_ = false;
    std::optional<QRectF> region_;
    int drag_page_ = -1;
    QPointF drag_from_;
    QPointF drag_to_;
};

} // namespace quillet
