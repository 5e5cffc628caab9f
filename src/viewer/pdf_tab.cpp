#include "viewer/pdf_tab.h"

#include "app/failure.h"
#include "printing/page_rasteriser.h"
#include "viewer/annotated_pdf_view.h"
#include "viewer/region_marker.h"

#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QVBoxLayout>

namespace quillet {

PdfTab::PdfTab(const QString& file_path, QWidget* parent) : QWidget(parent), file_path(file_path)
{
    document = new QPdfDocument(this);
    auto* annotated = new AnnotatedPdfView(this);
    view = annotated;
    region_marker = new RegionMarker(annotated);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);

    // Fit-to-width sizes the pages from the viewport's width, and a scroll bar shown only as needed
    // takes its width from the viewport. A page that fits the height only at the narrower width
    // (a single A-series page in a window of about its proportion) would then show the bar, fit,
    // hide it, overflow, and so on without end, queueing each turn from the last. With the bar
    // always there the width never depends on the page.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setPageMode(QPdfView::PageMode::MultiPage);
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    view->setDocument(document);
    if (document->load(file_path) != QPdfDocument::Error::None) {
        // Qt PDF gives only an error code; MuPDF, which prints the file, tells the user why: a
        // password, or a damaged file in its own words, as the print job would say it.
        const QString reason = pdf_open_failure(file_path);
        throw Failure(QStringLiteral("Não foi possível abrir o PDF / Could not open PDF:\n") + file_path +
                      (reason.isEmpty() ? QString() : QStringLiteral("\n\n") + reason));
    }
}

int PdfTab::page_count() const
{
    return document->pageCount();
}

void PdfTab::set_zoom_percent(int percent)
{
    view->setZoomMode(QPdfView::ZoomMode::Custom);
    view->setZoomFactor(percent / 100.0);
}

void PdfTab::fit_width()
{
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
}

void PdfTab::fit_page()
{
    view->setZoomMode(QPdfView::ZoomMode::FitInView);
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

std::optional<QRectF> PdfTab::marked_region() const
{
    return region_marker->region();
}

int PdfTab::current_page() const
{
    return view->pageNavigator()->currentPage();
}

} // namespace quillet
