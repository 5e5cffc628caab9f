#include "viewer/region_marker.h"

#include "viewer/annotated_pdf_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QScrollBar>
#include <QShortcut>

#include <algorithm>

namespace quillet {

// Draws the region over the pages, on top of the viewport, letting every mouse event through.
class RegionMarker::Overlay : public QWidget {
public:
    Overlay(RegionMarker* marker, QWidget* viewport) : QWidget(viewport), marker_(marker)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(viewport->rect());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const RegionMarker& m = *marker_;
        if (!m.region_ && m.drag_page_ < 0)
            return;
        QPainter painter(this);
        const QPoint scroll(m.view_->horizontalScrollBar()->value(), m.view_->verticalScrollBar()->value());
        painter.translate(-scroll);
        const QRect visible(scroll, size());
        const QHash<int, QRect> pages = m.view_->page_geometries();
        // Points on page to the view's pixels.
        const auto on_view = [&](int page, const QRectF& rect_pt) {
            const QRect& r = pages.value(page);
            const QSizeF size_pt = m.page_size(page);
            const double kx = r.width() / size_pt.width();
            const double ky = r.height() / size_pt.height();
            return QRectF(r.x() + rect_pt.x() * kx, r.y() + rect_pt.y() * ky, rect_pt.width() * kx,
                          rect_pt.height() * ky);
        };
        for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
            if (!it.value().intersects(visible) || m.page_size(it.key()).isEmpty())
                continue;
            painter.save();
            painter.setClipRect(it.value());
            if (m.drag_page_ == it.key()) {
                painter.setPen(QPen(QColor(0x1f, 0x6f, 0xeb), 1.5, Qt::DashLine));
                painter.drawRect(on_view(it.key(), QRectF(m.drag_from_, m.drag_to_).normalized()));
            } else if (m.region_ && m.drag_page_ < 0) {
                const QRectF r = on_view(it.key(), *m.region_);
                painter.fillRect(r, QColor(0x1f, 0x6f, 0xeb, 28));
                painter.setPen(QPen(QColor(0x1f, 0x6f, 0xeb), 2));
                painter.drawRect(r);
            }
            painter.restore();
        }
    }

private:
    RegionMarker* marker_;
};

RegionMarker::RegionMarker(AnnotatedPdfView* view)
    : QObject(view), view_(view), overlay_(new Overlay(this, view->viewport()))
{
    view_->viewport()->installEventFilter(this);
    // Esc while the view or anything in it has the focus.
    auto* escape =
        new QShortcut(QKeySequence(Qt::Key_Escape), view_, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (region_ || marking_ || drag_page_ >= 0)
            clear();
    });
}

void RegionMarker::set_marking(bool on)
{
    if (!on) {
        clear();
        return;
    }
    marking_ = true;
    view_->viewport()->setCursor(Qt::CrossCursor);
    Q_EMIT changed();
}

void RegionMarker::clear()
{
    marking_ = false;
    region_.reset();
    drag_page_ = -1;
    view_->viewport()->unsetCursor();
    overlay_->update();
    Q_EMIT changed();
}

QSizeF RegionMarker::page_size(int page) const
{
    const QPdfDocument* document = view_->document();
    return document ? document->pagePointSize(page) : QSizeF();
}

std::optional<std::pair<int, QPointF>> RegionMarker::page_point(QPointF viewport_pos) const
{
    const QPointF at =
        viewport_pos + QPointF(view_->horizontalScrollBar()->value(), view_->verticalScrollBar()->value());
    const QHash<int, QRect> pages = view_->page_geometries();
    for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
        const QRectF r(it.value());
        if (!r.contains(at))
            continue;
        return std::make_pair(it.key(), point_on_page(it.key(), viewport_pos));
    }
    return std::nullopt;
}

QPointF RegionMarker::point_on_page(int page, QPointF viewport_pos) const
{
    const QPointF at =
        viewport_pos + QPointF(view_->horizontalScrollBar()->value(), view_->verticalScrollBar()->value());
    const QRectF r(view_->page_geometries().value(page));
    const QSizeF size_pt = page_size(page);
    if (r.isEmpty() || size_pt.isEmpty())
        return {};
    const double x = (at.x() - r.x()) * size_pt.width() / r.width();
    const double y = (at.y() - r.y()) * size_pt.height() / r.height();
    return QPointF(std::clamp(x, 0.0, size_pt.width()), std::clamp(y, 0.0, size_pt.height()));
}

QRectF RegionMarker::snapped(const QRectF& rect_pt, QSizeF page_pt)
{
    QRectF r = rect_pt.normalized();
    if (r.left() <= SNAP_PT)
        r.setLeft(0);
    if (r.top() <= SNAP_PT)
        r.setTop(0);
    if (page_pt.width() - r.right() <= SNAP_PT)
        r.setRight(page_pt.width());
    if (page_pt.height() - r.bottom() <= SNAP_PT)
        r.setBottom(page_pt.height());
    return r;
}

bool RegionMarker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != view_->viewport())
        return false;
    switch (event->type()) {
    case QEvent::Resize:
        overlay_->setGeometry(view_->viewport()->rect());
        return false;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !(marking_ || mouse->modifiers() & Qt::ShiftModifier))
            return false;
        const auto hit = page_point(mouse->position());
        if (!hit)
            return false;
        view_->setFocus(Qt::MouseFocusReason);
        drag_page_ = hit->first;
        drag_from_ = drag_to_ = hit->second;
        overlay_->update();
        return true;
    }
    case QEvent::MouseMove: {
        if (drag_page_ < 0)
            return false;
        drag_to_ = point_on_page(drag_page_, static_cast<QMouseEvent*>(event)->position());
        overlay_->update();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (drag_page_ < 0 || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
        drag_to_ = point_on_page(drag_page_, static_cast<QMouseEvent*>(event)->position());
        const QRectF rect = QRectF(drag_from_, drag_to_).normalized();
        const QSizeF size_pt = page_size(drag_page_);
        drag_page_ = -1;
        // A click, or a slip of the mouse, leaves the region as it was.
        if (rect.width() >= 3 && rect.height() >= 3) {
            region_ = snapped(rect, size_pt);
            Q_EMIT changed();
        }
        overlay_->update();
        return true;
    }
    default:
        return false;
    }
}

} // namespace quillet
