#pragma once

#include <QSizeF>
#include <QString>

namespace quillet::bench {

// The benchmark's inputs, written with QPdfWriter so that every run measures the same pages.
QString write_text_document(const QString& path, int pages); // A4 pages of running text
QString write_vector_page(const QString& path); // one A4 page of thousands of filled and stroked paths
QString write_label(const QString& path);       // a 4 x 6 in shipping label: bars, boxes and text
QString write_poster(const QString& path, QSizeF size_pt); // one large page: a frame, a grid, big text
// pages simple A4 pages (a frame and a line of text each), written directly: a many-page job whose
// cost is the work of each page rather than its pixels.
QString write_many_pages(const QString& path, int pages);
// One A4 page whose form draws the next form twice, depth times, the last one square: 2^depth fills
// from a file of a few KB, a job whose cost is the drawing alone.
QString write_nested_forms(const QString& path, int depth);

} // namespace quillet::bench
