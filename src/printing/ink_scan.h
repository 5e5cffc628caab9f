#pragma once

#include <QRectF>

#include <vector>

namespace quillet {

class RasterPage;

// Pixels a point of the scan that finds what an area holds: 72 dpi, so one scan pixel is one
// point (0.35 mm), well inside the 1 mm a trimmed area is grown by.
inline constexpr double INK_SCAN_ZOOM = 1.0;

// For each of areas (points from page's top-left corner): the smallest rectangle, in the same
// points and inside the area, that holds every pixel of the area that is not white as the page
// prints (its print usage, from the same recording as the print); empty when the area is all white.
// The page is recorded once and each area rendered at zoom pixels a point, anti-aliased, so that
// anything that covers part of a pixel darkens it: a stroke or a rule thinner than a pixel still
// shows, and the bounds can only be too large by the part of a pixel, never too small. The last
// pixel of an area that ends inside a pixel also reaches into the next area, so it is not looked
// at: a label ending on the line between two quarters does not make its neighbour look printed.
std::vector<QRectF> ink_bounds(const RasterPage& page, const std::vector<QRectF>& areas,
                               double zoom = INK_SCAN_ZOOM);

} // namespace quillet
