#include "viewer/view_anchor.h"

#include "viewer/annotated_pdf_view.h"

#include <QPdfDocument>
#include <QScrollBar>

namespace quillet {

namespace {

QPoint scroll_position(const AnnotatedPdfView& view)
{
    return {view.horizontalScrollBar()->value(), view.verticalScrollBar()->value()};
}

} // namespace

ViewAnchor centre_anchor(const AnnotatedPdfView& view)
{
    return anchor_at(view, view.viewport()->rect().center());
}

ViewAnchor anchor_at(const AnnotatedPdfView& view, QPoint in_viewport)
{
    const QHash<int, QRect> pages = view.page_geometries();
    if (pages.isEmpty())
        return {};
    const QPoint centre = scroll_position(view) + in_viewport;
    // The page under the centre, or when the centre falls in a gap, the nearest page above it (the
    // first one when it is above them all).
    int best = -1;
    int first = -1;
    for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
        const int top = it.value().top();
        if (top <= centre.y() && (best < 0 || top > pages.value(best).top()))
            best = it.key();
        if (first < 0 || top < pages.value(first).top())
            first = it.key();
    }
    if (best < 0)
        best = first;
    const QRect rect = pages.value(best);
    return {best, QPointF(qreal(centre.x() - rect.left()) / rect.width(),
                          qreal(centre.y() - rect.top()) / rect.height())};
}

void scroll_to_anchor(AnnotatedPdfView& view, const ViewAnchor& anchor)
{
    scroll_to_anchor(view, anchor, view.viewport()->rect().center());
}

void scroll_to_anchor(AnnotatedPdfView& view, const ViewAnchor& anchor, QPoint in_viewport)
{
    const QRect rect = view.page_geometries().value(anchor.page);
    if (anchor.page < 0 || rect.isEmpty())
        return;
    const QPointF point(rect.left() + anchor.on_page.x() * rect.width(),
                        rect.top() + anchor.on_page.y() * rect.height());
    view.horizontalScrollBar()->setValue(qRound(point.x()) - in_viewport.x());
    view.verticalScrollBar()->setValue(qRound(point.y()) - in_viewport.y());
}

void scroll_to_page_top(AnnotatedPdfView& view, int page)
{
    const QRect rect = view.page_geometries().value(page);
    if (!rect.isEmpty())
        view.verticalScrollBar()->setValue(rect.top());
}

void scroll_to_show(AnnotatedPdfView& view, int page, const QRectF& rect_pt)
{
    const QRect rect = view.page_geometries().value(page);
    const QSizeF page_pt = view.document() ? view.document()->pagePointSize(page) : QSizeF();
    if (rect.isEmpty() || page_pt.isEmpty())
        return;
    const qreal sx = rect.width() / page_pt.width();
    const qreal sy = rect.height() / page_pt.height();
    const QRect target = QRectF(rect.left() + rect_pt.left() * sx, rect.top() + rect_pt.top() * sy,
                                rect_pt.width() * sx, rect_pt.height() * sy)
                             .toAlignedRect();
    const QSize shown = view.viewport()->size();
    const QRect visible(scroll_position(view), shown);
    if (target.top() < visible.top() || target.bottom() > visible.bottom())
        view.verticalScrollBar()->setValue(target.top() - shown.height() / 3);
    if (target.left() < visible.left() || target.right() > visible.right())
        view.horizontalScrollBar()->setValue(target.center().x() - shown.width() / 2);
}

} // namespace quillet
