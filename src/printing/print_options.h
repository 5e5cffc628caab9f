#pragma once

#include <QList>
#include <QString>

namespace quillet {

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
};

} // namespace quillet
