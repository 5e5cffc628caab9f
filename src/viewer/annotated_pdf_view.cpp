#include "viewer/annotated_pdf_view.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPdfPageNavigator>
#include <QPdfPageRenderer>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

namespace quillet {

namespace {

QPdfDocumentRenderOptions screen_render_options()
{
    QPdfDocumentRenderOptions options;
    options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
    return options;
}

} // namespace

AnnotatedPdfView::AnnotatedPdfView(QWidget* parent)
    : QPdfView(parent), renderer_(new QPdfPageRenderer(this)),
      screen_resolution_(QGuiApplication::primaryScreen()->logicalDotsPerInch() / 72.0)
{
    renderer_->setRenderMode(QPdfPageRenderer::RenderMode::MultiThreaded);
    connect(renderer_, &QPdfPageRenderer::pageRendered, this,
            [this](int page, QSize size, const QImage& image, QPdfDocumentRenderOptions options, quint64) {
                if (options == screen_render_options())
                    keep_render(page, size, image);
            });
    connect(this, &QPdfView::documentChanged, this, [this](QPdfDocument* document) {
        renderer_->setDocument(document);
        clear_renders();
        if (document)
            connect(document, &QPdfDocument::statusChanged, this, &AnnotatedPdfView::clear_renders);
    });
}

// The same layout as QPdfView's own (Qt 6.4), from the same inputs, so that the pages are painted
// exactly where the view's scroll range and page jumps expect them: sizes from the zoom mode, the
// pages in one column (multi-page) or the current page alone, centred across the viewport, with the
// document margins around and the page spacing after each page.
QHash<int, QRect> AnnotatedPdfView::page_geometries() const
{
    QHash<int, QRect> pages;
    const QPdfDocument* doc = document();
    if (!doc || doc->status() != QPdfDocument::Status::Ready)
        return pages;

    const QSize viewport_size = viewport()->size();
    const QMargins margins = documentMargins();
    const bool single = pageMode() == PageMode::SinglePage;
    const int first = single ? pageNavigator()->currentPage() : 0;
    const int end = single ? first + 1 : doc->pageCount();

    int total_width = 0;
    for (int page = first; page < end; ++page) {
        QSize size = QSizeF(doc->pagePointSize(page) * screen_resolution_).toSize();
        switch (zoomMode()) {
        case ZoomMode::Custom:
            size = QSizeF(doc->pagePointSize(page) * screen_resolution_ * zoomFactor()).toSize();
            break;
        case ZoomMode::FitToWidth:
            size *= qreal(viewport_size.width() - margins.left() - margins.right()) / qreal(size.width());
            break;
        case ZoomMode::FitInView:
            size = size.scaled(viewport_size + QSize(-margins.left() - margins.right(), -pageSpacing()),
                               Qt::KeepAspectRatio);
            break;
        }
        total_width = qMax(total_width, size.width());
        pages.insert(page, QRect(QPoint(0, 0), size));
    }
    total_width += margins.left() + margins.right();

    int y = margins.top();
    for (int page = first; page < end; ++page) {
        QRect& rect = pages[page];
        rect.moveTopLeft(QPoint((qMax(total_width, viewport_size.width()) - rect.width()) / 2, y));
        y += rect.height() + pageSpacing();
    }
    return pages;
}

void AnnotatedPdfView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().brush(QPalette::Dark));
    const QRect visible(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()),
                        viewport()->size());
    painter.translate(-visible.topLeft());

    const QHash<int, QRect> pages = page_geometries();
    for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
        const QRect& rect = it.value();
        if (!rect.intersects(visible))
            continue;
        painter.fillRect(rect, Qt::white);
        const QSize wanted = wanted_size(rect);
        const auto cached = cache_.constFind(it.key());
        // A render at another size (the zoom just changed) stands in, scaled, until the new one comes.
        if (cached != cache_.cend())
            painter.drawImage(rect, cached->image);
        if (cached == cache_.cend() || cached->size != wanted)
            renderer_->requestPage(it.key(), wanted, screen_render_options());
        if (it.key() == highlight_page_) {
            const QSizeF page_pt = document()->pagePointSize(it.key());
            const qreal sx = rect.width() / page_pt.width();
            const qreal sy = rect.height() / page_pt.height();
            for (const QRectF& r : highlight_pt_)
                painter.fillRect(QRectF(rect.left() + r.left() * sx, rect.top() + r.top() * sy,
                                        r.width() * sx, r.height() * sy),
                                 QColor(255, 170, 0, 110));
        }
    }
}

void AnnotatedPdfView::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        wheel_angle_ = 0;
        QPdfView::wheelEvent(event);
        return;
    }
    // One step per notch (120 eighths of a degree); touchpads send smaller deltas that add up.
    wheel_angle_ += event->angleDelta().y();
    const int steps = wheel_angle_ / 120;
    wheel_angle_ -= steps * 120;
    if (steps != 0)
        Q_EMIT zoom_steps_requested(steps);
    event->accept();
}

void AnnotatedPdfView::keep_centre()
{
    kept_top_ = anchor_at(*this, QPoint(viewport()->width() / 2, 0));
}

void AnnotatedPdfView::scrollContentsBy(int dx, int dy)
{
    QPdfView::scrollContentsBy(dx, dy);
    // While resizing, the ranges clamp the scroll position against the new layout: that is not a
    // place the reader chose.
    if (!resizing_)
        keep_centre();
}

void AnnotatedPdfView::resizeEvent(QResizeEvent* event)
{
    // A new width resizes every fitted page, and QPdfView keeps the scroll position in pixels,
    // which would show another page: keep what is at the top of the view instead.
    const ViewAnchor kept = kept_top_;
    resizing_ = true;
    QPdfView::resizeEvent(event);
    if (kept.page >= 0)
        scroll_to_anchor(*this, kept, QPoint(viewport()->width() / 2, 0));
    resizing_ = false;
}

void AnnotatedPdfView::hideEvent(QHideEvent* event)
{
    // A tab out of sight keeps no renders: with twenty tabs open they would add up to the page
    // budget twenty times. Its pages render again when it is shown.
    QPdfView::hideEvent(event);
    if (!event->spontaneous())
        drop_renders();
}

qreal AnnotatedPdfView::shown_zoom() const
{
    if (zoomMode() == ZoomMode::Custom)
        return zoomFactor();
    const int page = pageNavigator()->currentPage();
    const QRect rect = page_geometries().value(page);
    const QSizeF page_pt = document() ? document()->pagePointSize(page) : QSizeF();
    if (rect.isEmpty() || page_pt.isEmpty())
        return zoomFactor();
    return rect.width() / (page_pt.width() * screen_resolution_);
}

void AnnotatedPdfView::set_highlight(int page, const QList<QRectF>& rects_pt)
{
    highlight_page_ = page;
    highlight_pt_ = rects_pt;
    viewport()->update();
}

QSize AnnotatedPdfView::wanted_size(const QRect& page_rect) const
{
    return page_rect.size() * devicePixelRatioF();
}

void AnnotatedPdfView::keep_render(int page, QSize size, const QImage& image)
{
    // Renders finish in the order they were asked for: one for a zoom already left behind must not
    // replace the one for the current zoom.
    const auto cached = cache_.constFind(page);
    if (cached != cache_.cend() && size != cached->size) {
        const QSize wanted = wanted_size(page_geometries().value(page));
        if (cached->size == wanted)
            return;
    }
    recently_used_.removeOne(page);
    recently_used_.append(page);
    if (cached != cache_.cend())
        cache_bytes_ -= cached->image.sizeInBytes();
    cache_.insert(page, Render{size, image});
    cache_bytes_ += image.sizeInBytes();
    drop_old_renders(page);
    viewport()->update();
}

void AnnotatedPdfView::drop_old_renders(int kept_page)
{
    // The pages in view stay whatever they cost: dropping one would ask for it again at the next
    // paint, and again, for ever.
    const QRect visible(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()),
                        viewport()->size());
    const QHash<int, QRect> pages = page_geometries();
    for (qsizetype i = 0; cache_bytes_ > PAGE_CACHE_BYTES && i < recently_used_.size();) {
        const int page = recently_used_[i];
        if (page == kept_page || pages.value(page).intersects(visible)) {
            ++i;
            continue;
        }
        cache_bytes_ -= cache_.take(page).image.sizeInBytes();
        recently_used_.removeAt(i);
    }
}

void AnnotatedPdfView::drop_renders()
{
    cache_.clear();
    recently_used_.clear();
    cache_bytes_ = 0;
}

void AnnotatedPdfView::clear_renders()
{
    cache_.clear();
    recently_used_.clear();
    cache_bytes_ = 0;
    highlight_page_ = -1;
    highlight_pt_.clear();
    viewport()->update();
}

} // namespace quillet
