#pragma once

#include <QSizeF>
#include <QString>

namespace quillet::bench {

// The benchmark's inputs, written with QPdfWriter so that every run measures the same pages.
QString write_text_document(const QString& path, int pages); // A4 pages of running text
QString write_vector_page(const QString& path); // one A4 page of thousands of filled and stroked paths
QString write_label(const QString& path);       // a 4 x 6 in shipping label: bars, boxes and text
QString write_poster(const QString& path, QSizeF size_pt); // one large page: a frame, a grid, big text

} // namespace quillet::bench
