#pragma once

#include <QPoint>
#include <QPointF>
#include <QRectF>

namespace quillet {

class AnnotatedPdfView;

// A point of the document held by the view's centre: the page under it and where on that page, as
// fractions of the page's width and height (outside 0 to 1 in the margins and gaps beside it), so
// that it survives any change of the pages' sizes.
struct ViewAnchor {
    int page = -1;
    QPointF on_page;
};

// What a point of the viewport (by default its centre) shows now; page -1 when the view has no
// pages laid out.
ViewAnchor centre_anchor(const AnnotatedPdfView& view);
ViewAnchor anchor_at(const AnnotatedPdfView& view, QPoint in_viewport);
// Scrolls so that the anchor's point is at that point of the viewport (as far as the ranges allow).
void scroll_to_anchor(AnnotatedPdfView& view, const ViewAnchor& anchor);
void scroll_to_anchor(AnnotatedPdfView& view, const ViewAnchor& anchor, QPoint in_viewport);
// Scrolls, when it is not wholly in view, so that a rectangle of a page (in points from the page's
// top left) shows a third of the way down the viewport, and across when it is wider than the view.
void scroll_to_show(AnnotatedPdfView& view, int page, const QRectF& rect_pt);
// Scrolls so that the page's top edge is at the top of the viewport.
void scroll_to_page_top(AnnotatedPdfView& view, int page);

} // namespace quillet
