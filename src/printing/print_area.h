#pragma once

#include "printing/print_options.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <vector>

namespace quillet {

class RasterDocument;

// What a trimmed area keeps around its content on each side.
inline constexpr double TRIM_MARGIN_PT = 72.0 / 25.4;

// One sheet of a job: the page it comes from and the part of it that prints there, in points from
// the page's top-left corner; an empty area is the whole page as it stands.
struct Sheet {
    int page = 0;
    QRectF area;

    bool operator==(const Sheet&) const = default;
};

// The areas choice cuts a page of page_pt points into, in the order they print: the whole page;
// the region (within the page; none when it lies off the page); two halves, top then bottom of a
// portrait (or square) page and left then right of a landscape one; four quarters, left to right,
// top to bottom.
QList<QRectF> area_parts(QSizeF page_pt, AreaChoice choice, const QRectF& region = {});

// area cut to ink (the bounds of its content, as ink_bounds gives them) grown by TRIM_MARGIN_PT on
// each side and kept inside area; empty when ink is.
QRectF trimmed_area(const QRectF& area, const QRectF& ink);

// The sheets that print pages (indices from 0, in order) of document by area. Whole pages untrimmed
// are one sheet each, looked at by nobody; otherwise each page's parts are scanned for content
// (ink_bounds), and a part without any is left out. after_page runs after each page, on this
// thread. Throws Failure (MuPDF's text when a page cannot be read).
// The text of page (from 1) that the document counts, page_count in all, but does not hold, once
// painted sheets have gone out.
QString missing_page_text(int page, int page_count, qint64 painted);

std::vector<Sheet> plan_sheets(const RasterDocument& document, const QList<int>& pages,
                               const AreaOptions& area, const std::function<void()>& after_page = {});

// plan_sheets on a thread of its own while this (GUI) thread keeps processing its events, so that a
// job's progress dialog repaints while heavy pages are scanned; whole pages untrimmed are planned
// here at once. The document belongs to the planning until it returns. Throws its Failure.
std::vector<Sheet> plan_sheets_processing_events(const RasterDocument& document, const QList<int>& pages,
                                                 const AreaOptions& area);

// What prints when every chosen area is blank.
inline const QString NOTHING_TO_PRINT_TEXT =
    QStringLiteral("Nada a imprimir: as áreas escolhidas estão em branco / Nothing to print: the chosen "
                   "areas are blank.");

} // namespace quillet
