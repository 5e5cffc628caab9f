#pragma once

#include <QList>
#include <QString>

namespace quillet {

// The pages a user typed, or what is wrong with the text.
struct PageRanges {
    // Page indices (from 0) in the order written, a page as often as it is written; empty for an
    // empty text, which means every page.
    QList<int> pages;
    // Empty when the text is valid; else the first fault, bilingual and ready to show.
    QString error;
};

// Reads "1-3, 5, 8-" against a document of page_count pages: numbers and ranges (from 1)
// separated by commas, "8-" running to the last page, blanks allowed around every part.
PageRanges parse_page_ranges(const QString& text, int page_count);

// The fault of a page number past the document's end; the print job says the same when the file
// has lost pages since the dialog read it.
QString page_past_the_end_text(const QString& page, int page_count);

} // namespace quillet
