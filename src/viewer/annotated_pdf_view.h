#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QPdfView>
#include <QRect>

#include "viewer/view_anchor.h"

class QPdfPageRenderer;

namespace quillet {

// A QPdfView whose pages are drawn with their annotations, as the print job draws them. Qt PDF
// 6.4's view renders pages without annotations and offers no way to ask for them, so this view
// paints the pages itself, on the view's own layout, from renders that carry the Annotations flag.
// Everything else (zoom modes, scrolling, the page navigator) stays QPdfView's.
class AnnotatedPdfView : public QPdfView {
    Q_OBJECT

public:
    explicit AnnotatedPdfView(QWidget* parent = nullptr);

    // Where each page lies in the scrolled document, in viewport pixels (page index to rectangle).
    QHash<int, QRect> page_geometries() const;
    // The zoom factor the current page is shown at, whatever the zoom mode (1.0: 100 %).
    qreal shown_zoom() const;
    // Marks rectangles of one page (in points, from the page's top left) as a found match, over
    // the page's drawing; page -1 marks nothing.
    void set_highlight(int page, const QList<QRectF>& rects_pt);
    int highlighted_page() const { return highlight_page_; }
    // Takes the point at the middle of the view's top edge as the one to keep through the next
    // resize (done after every scroll; the zoom commands call it after laying the pages out anew).
    void keep_centre();
    // Bytes held by the rendered images this view keeps.
    qsizetype cached_bytes() const { return cache_bytes_; }

    // The renders kept are bounded by their size, not their number: at 200 % one page of a large
    // format takes tens of megabytes, a hundred small ones less than one of those.
    static constexpr qsizetype PAGE_CACHE_BYTES = 64 * 1024 * 1024;

Q_SIGNALS:
    // Ctrl+wheel: steps to zoom in (positive) or out (negative).
    void zoom_steps_requested(int steps);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Render {
        QSize size; // as requested; a failed render is a null image of the requested size
        QImage image;
    };
    QSize wanted_size(const QRect& page_rect) const;
    void keep_render(int page, QSize size, const QImage& image);
    void clear_renders();
    void drop_renders();
    void drop_old_renders(int kept_page);

    QPdfPageRenderer* renderer_;
    // Logical pixels per point, taken as QPdfView takes it (the primary screen when it is built).
    qreal screen_resolution_;
    QHash<int, Render> cache_;
    QList<int> recently_used_;
    qsizetype cache_bytes_ = 0;
    int wheel_angle_ = 0;
    int highlight_page_ = -1;
    ViewAnchor kept_top_;
    bool resizing_ = false;
    QList<QRectF> highlight_pt_;
};

} // namespace quillet
