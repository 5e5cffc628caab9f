#include "viewer/pdf_tab.h"

#include "app/failure.h"
#include "printing/page_rasteriser.h"
#include "viewer/annotated_pdf_view.h"
#include "viewer/document_search.h"
#include "viewer/page_size_warmup.h"
#include "viewer/region_marker.h"
#include "viewer/side_panel.h"
#include "viewer/view_anchor.h"

#include <QApplication>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include <iterator>

namespace quillet {

PdfTab::PdfTab(const QString& file_path, QWidget* parent) : QWidget(parent), file_path(file_path)
{
    document = new QPdfDocument(this);
    auto* annotated = new AnnotatedPdfView();
    view = annotated;
    region_marker = new RegionMarker(annotated);
    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setChildrenCollapsible(false);
    splitter_->addWidget(view);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);

    // Fit-to-width sizes the pages from the viewport's width, and a scroll bar shown only as needed
    // takes its width from the viewport. A page that fits the height only at the narrower width
    // (a single A-series page in a window of about its proportion) would then show the bar, fit,
    // hide it, overflow, and so on without end, queueing each turn from the last. With the bar
    // always there the width never depends on the page.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setPageMode(QPdfView::PageMode::MultiPage);
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    if (document->load(file_path) != QPdfDocument::Error::None) {
        // Qt PDF gives only an error code; MuPDF, which prints the file, tells the user why: a
        // password, or a damaged file in its own words, as the print job would say it.
        const QString reason = pdf_open_failure(file_path);
        throw Failure(QStringLiteral("Não foi possível abrir o PDF / Could not open PDF:\n") + file_path +
                      (reason.isEmpty() ? QString() : QStringLiteral("\n\n") + reason));
    }
    // The view is given the document once it has loaded and PDFium knows every page: the view lays
    // out all pages at once, on the GUI thread, which is where a flat page tree froze the window.
    warm_page_sizes(*document, QApplication::activeWindow());
    view->setDocument(document);
    connect(view->pageNavigator(), &QPdfPageNavigator::currentPageChanged, this,
            &PdfTab::current_page_changed);
    connect(annotated, &AnnotatedPdfView::zoom_steps_requested, this, &PdfTab::step_zoom);
}

PdfTab::~PdfTab()
{
    // The view's navigator goes back to page 0 as the view is taken apart: that is no news.
    disconnect(view->pageNavigator(), nullptr, this, nullptr);
}

int PdfTab::page_count() const
{
    return document->pageCount();
}

AnnotatedPdfView* PdfTab::annotated_view() const
{
    return static_cast<AnnotatedPdfView*>(view);
}

void PdfTab::apply_zoom(QPdfView::ZoomMode mode, qreal factor)
{
    // QPdfView keeps the scroll position in pixels while the document's length changes under it,
    // which would show another page: hold on to the point at the centre instead.
    const ViewAnchor anchor = centre_anchor(*annotated_view());
    view->setZoomMode(mode);
    if (mode == QPdfView::ZoomMode::Custom)
        view->setZoomFactor(factor);
    if (mode == QPdfView::ZoomMode::FitInView)
        scroll_to_page_top(*annotated_view(), anchor.page);
    else
        scroll_to_anchor(*annotated_view(), anchor);
    annotated_view()->keep_centre();
}

void PdfTab::set_zoom_percent(int percent)
{
    apply_zoom(QPdfView::ZoomMode::Custom, percent / 100.0);
}

void PdfTab::fit_width()
{
    apply_zoom(QPdfView::ZoomMode::FitToWidth, view->zoomFactor());
}

void PdfTab::fit_page()
{
    apply_zoom(QPdfView::ZoomMode::FitInView, view->zoomFactor());
}

void PdfTab::step_zoom(int steps)
{
    // From the zoom shown, so that a step out of a fitted view goes to the next value below it;
    // half a percent of slack keeps 100 % from stepping to itself after rounding.
    int percent = qRound(annotated_view()->shown_zoom() * 1000) / 10;
    for (; steps > 0; --steps) {
        const auto next = std::find_if(std::begin(ZOOM_STEPS), std::end(ZOOM_STEPS),
                                       [percent](int step) { return step > percent; });
        percent = next == std::end(ZOOM_STEPS) ? std::end(ZOOM_STEPS)[-1] : *next;
    }
    for (; steps < 0; ++steps) {
        const auto next = std::find_if(std::rbegin(ZOOM_STEPS), std::rend(ZOOM_STEPS),
                                       [percent](int step) { return step < percent; });
        percent = next == std::rend(ZOOM_STEPS) ? ZOOM_STEPS[0] : *next;
    }
    set_zoom_percent(percent);
}

void PdfTab::zoom_in()
{
    step_zoom(1);
}

void PdfTab::zoom_out()
{
    step_zoom(-1);
}

void PdfTab::next_page()
{
    if (current_page() < page_count() - 1)
        go_to_page(current_page() + 1);
}

void PdfTab::prev_page()
{
    if (current_page() > 0)
        go_to_page(current_page() - 1);
}

void PdfTab::go_to_page(int page_index)
{
    if (page_index < 0 || page_index >= page_count())
        return;
    QPdfPageNavigator* nav = view->pageNavigator();
    nav->jump(page_index, nav->currentLocation(), view->zoomFactor());
}

void PdfTab::first_page()
{
    view->verticalScrollBar()->setValue(0);
}

void PdfTab::last_page()
{
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}

std::optional<QRectF> PdfTab::marked_region() const
{
    return region_marker->region();
}

int PdfTab::current_page() const
{
    return view->pageNavigator()->currentPage();
}

DocumentSearch* PdfTab::search()
{
    if (!search_) {
        search_ = new DocumentSearch(document, this);
        connect(search_, &DocumentSearch::current_changed, this, [this] {
            const DocumentSearch::Match match = search_->current_match();
            annotated_view()->set_highlight(match.page, match.rects_pt);
            if (match.page >= 0)
                scroll_to_show(*annotated_view(), match.page, match.rects_pt.value(0));
        });
    }
    return search_;
}

void PdfTab::set_side_panel_visible(bool visible)
{
    if (!side_panel && !visible)
        return;
    if (!side_panel) {
        // Made when first shown: most tabs never show it, and its outline and thumbnail renderer
        // would cost every tab.
        side_panel = new SidePanel(document);
        connect(side_panel, &SidePanel::place_chosen, this, &PdfTab::go_to_place);
        splitter_->insertWidget(0, side_panel);
        splitter_->setStretchFactor(0, 0);
        splitter_->setStretchFactor(1, 1);
        // Wide enough for both tab names, the rest for the pages.
        splitter_->setSizes({SidePanel::START_WIDTH, qMax(1, splitter_->width() - SidePanel::START_WIDTH)});
    }
    side_panel->setVisible(visible);
}

bool PdfTab::side_panel_visible() const
{
    return side_panel && !side_panel->isHidden();
}

void PdfTab::go_to_place(int page, QPointF location_pt)
{
    go_to_page(page);
    scroll_to_page_top(*annotated_view(), page);
    // An outline entry may name a place down the page: scroll on to it.
    const QSizeF page_pt = document->pagePointSize(page);
    const QRect rect = annotated_view()->page_geometries().value(page);
    if (location_pt.y() > 0 && !page_pt.isEmpty() && !rect.isEmpty())
        view->verticalScrollBar()->setValue(rect.top() +
                                            qRound(location_pt.y() * rect.height() / page_pt.height()));
}

} // namespace quillet
