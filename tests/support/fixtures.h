#pragma once

#include <QList>
#include <QSizeF>
#include <QString>

class QAbstractScrollArea;

namespace quillet::test {

// Writes a PDF whose pages have the given sizes in points (1/72 in). Each page carries a frame,
// its number and a diagonal so that renders differ page to page. Returns path.
QString make_pdf(const QString& path, const QList<QSizeF>& page_sizes_pt);

// Common page sizes in points.
inline QSizeF a4_pt()
{
    return {595.0, 842.0};
}
inline QSizeF a5_pt()
{
    return {420.0, 595.0};
}

// True when a page's drawing (make_pdf's frame, diagonal and number: dark pixels) shows in view. A
// PDF view renders pages in its own time (seconds under Wine) and paints a page plain white until
// its render arrives.
bool shows_page_drawing(const QAbstractScrollArea* view);

// Writes bytes to path (for files that are not PDFs, or damaged ones). Returns path.
QString write_file(const QString& path, const QByteArray& bytes);

} // namespace quillet::test
