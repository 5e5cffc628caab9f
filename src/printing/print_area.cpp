/*
 * Turns the chosen pages of a PDF into the list of sheets to print. For each page, plan_sheets
 * asks area_parts for the rectangles, has ink_bounds scan them for content, drops the blank ones
 * and trims the others on request. Whole untrimmed pages skip all of that and are not even loaded.
 * plan_sheets_processing_events runs the same planning on a second thread while the calling thread
 * keeps handling its events.
 */
#include "printing/print_area.h"

#include "app/failure.h"
#include "printing/ink_scan.h"
#include "printing/page_rasteriser.h"

#include <QEventLoop>
#include <QMetaObject>

#include <exception>
#include <system_error>
#include <thread>

namespace quillet {

QList<QRectF> area_parts(QSizeF page_pt, AreaChoice choice, const QRectF& region)
{
    const double w = page_pt.width();
    const double h = page_pt.height();
    const QRectF page(0, 0, w, h);
    switch (choice) {
    case AreaChoice::whole:
        return {page};
    case AreaChoice::region: {
        // normalized() accepts a region with negative width or height. On a 595 x 842 page, a
        // region at (500, 800) sized 200 x 100 becomes 95 x 42.
        const QRectF inside = region.normalized().intersected(page);
        if (inside.isEmpty())
            return {};
        return {inside};
    }
    case AreaChoice::halves:
        // The second half takes the remainder, w - w / 2, so the two add up to the page: 842 x 595
        // gives two parts of 421 x 595.
        if (w > h)
            return {QRectF(0, 0, w / 2, h), QRectF(w / 2, 0, w - w / 2, h)};
        return {QRectF(0, 0, w, h / 2), QRectF(0, h / 2, w, h - h / 2)};
    case AreaChoice::quarters:
        return {QRectF(0, 0, w / 2, h / 2), QRectF(w / 2, 0, w - w / 2, h / 2),
                QRectF(0, h / 2, w / 2, h - h / 2), QRectF(w / 2, h / 2, w - w / 2, h - h / 2)};
    }
    return {page};
}

QRectF trimmed_area(const QRectF& area, const QRectF& ink)
{
    // Without this, blank ink would grow into a small rectangle of pure margin and look like
    // content.
    if (ink.isEmpty())
        return {};
    const double m = TRIM_MARGIN_PT;
    return ink.adjusted(-m, -m, m, m).intersected(area);
}

QString missing_page_text(int page, int page_count, qint64 painted)
{
    const QString said = QStringLiteral("O PDF diz ter %1 páginas, mas a página %2 não existe nele. ")
                             .arg(page_count)
                             .arg(page);
    const QString said_en =
        QStringLiteral("The PDF says it has %1 pages, but page %2 is not in it. ").arg(page_count).arg(page);
    if (painted == 0)
        return said + QStringLiteral("Nada foi impresso. / ") + said_en +
               QStringLiteral("Nothing was printed.");
    // Each language's sentence fills its own %1 before they are joined, so the numbers cannot land
    // in the wrong place.
    return said + QStringLiteral("Páginas impressas antes dela: %1. / ").arg(painted) + said_en +
           QStringLiteral("Pages printed before it: %1.").arg(painted);
}

std::vector<Sheet> plan_sheets(const RasterDocument& document, const QList<int>& pages,
                               const AreaOptions& area, const std::function<void()>& after_page)
{
    // An empty list is every page, counted as a range: a count the page tree overstates ends the
    // plan at the first page it lacks, before any list of its size is made.
    const int page_count = document.page_count();
    const qint64 count = pages.isEmpty() ? page_count : pages.size();
    std::vector<Sheet> sheets;
    for (qint64 k = 0; k < count; ++k) {
        const int index = pages.isEmpty() ? int(k) : pages[qsizetype(k)];
        // The page is not loaded here, so one that the document lacks goes unnoticed at this
        // point.
        if (area.is_whole_page()) {
            sheets.push_back({index, {}});
            continue;
        }
        // RasterPage has neither a default constructor nor an assignment, so the lambda lets the
        // try block initialise it.
        const RasterPage page = [&] {
            try {
                return document.load_page(index);
            } catch (const Failure& failure) {
                if (failure.kind() != Failure::Kind::missing_page)
                    throw;
                // The message counts pages from 1, and nothing has been painted while planning.
                throw Failure(missing_page_text(index + 1, page_count, 0), Failure::Kind::missing_page);
            }
        }();
        const QList<QRectF> parts = area_parts(page.size_pt(), area.choice, area.region);
        // One result per part, in the same order, which lets p index both lists.
        const std::vector<QRectF> inks = ink_bounds(page, std::vector<QRectF>(parts.begin(), parts.end()));
        for (qsizetype p = 0; p < parts.size(); ++p) {
            const QRectF& ink = inks[size_t(p)];
            if (ink.isEmpty())
                continue;
            sheets.push_back({index, area.trim ? trimmed_area(parts[p], ink) : parts[p]});
        }
        if (after_page)
            after_page();
    }
    return sheets;
}

std::vector<Sheet> plan_sheets_processing_events(const RasterDocument& document, const QList<int>& pages,
                                                 const AreaOptions& area)
{
    if (area.is_whole_page())
        return plan_sheets(document, pages, area);
    QEventLoop loop;
    std::vector<Sheet> sheets;
    // An exception may not leave the thread's function, so it is carried across here and rethrown
    // after the join.
    std::exception_ptr failure;
    std::thread planning;
    try {
        planning = std::thread([&] {
            try {
                // sheets and failure need no lock: the worker writes them and this thread reads
                // them only after join().
                sheets = plan_sheets(document, pages, area);
            } catch (...) {
                failure = std::current_exception();
            }
            // Delivered by exec() even when posted before it starts.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        throw Failure(NOT_ENOUGH_MEMORY_TEXT);
    }
    // The worker posts quit on success and on failure alike, so the loop ends either way. The join
    // must come before returning, because the worker uses this function's locals by reference.
    loop.exec();
    planning.join();
    if (failure)
        std::rethrow_exception(failure);
    return sheets;
}

} // namespace quillet
