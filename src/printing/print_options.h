#pragma once

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

namespace quillet {

// What of each page prints. Every area prints as a page of its own, placed by the same rule as a
// whole page.
enum class AreaChoice {
    whole,    // the whole page, as it stands
    region,   // the region marked on the page in the viewer, on every page
    halves,   // top and bottom of a portrait page, left and right of a landscape one
    quarters, // 2 x 2, in reading order
};

struct AreaOptions {
    AreaChoice choice = AreaChoice::whole;
    // With AreaChoice::region: in points from the page's top-left corner (as the page shows, its
    // rotation applied).
    QRectF region;
    // Each area is first cut to its content (every pixel that is not white) grown by 1 mm, inside
    // the area; an area without content is skipped.
    bool trim = false;

    // Whole pages, untrimmed: the job prints exactly as it always has.
    bool is_whole_page() const { return choice == AreaChoice::whole && !trim; }
};

// Which pages a job prints, and how it places and makes them.
struct PageOptions {
    // Page indices (from 0) in the order they print, a page as often as it is listed; empty:
    // every page of the document, in order.
    QList<int> pages;
    // A page that does not fit the printable rectangle upright, and would print larger turned a
    // quarter turn, is turned clockwise.
    bool rotate_to_fit = false;
    // False for a printer without colour: pages are rendered in grey, never sent in colour.
    bool printer_has_colour = true;
    // Every band at 1 bit, black and white made by the job itself (crisp_device.h), so that the
    // driver has no grey to dither.
    bool crisp_black_and_white = false;
    AreaOptions area;
};

// What the print options dialog hands to the print command.
struct PrintOptions {
    QString printer;
    int copies = 1;
    PageOptions page_options;
};

// The document as the dialog needs it: its page count and the page its tab shows (from 0).
struct DocumentPages {
    int count = 0;
    int current = 0;
    // The file, for the dialog's preview; empty: no preview.
    QString file_path;
    // The region marked in the tab, in page points; none when nothing is marked.
    std::optional<QRectF> marked_region;
};

} // namespace quillet
