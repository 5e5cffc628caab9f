#pragma once

#include <QImage>

namespace quillet {

// Rewrites an opaque band of width x height pixels in Format_RGB32's layout (stride bytes a row,
// exactly 4 a pixel), in place, into the smallest format that holds every one of its pixels
// exactly, and returns it as an image over the same memory:
// - Format_Mono, colour table black then white, when every pixel is pure black or white (a label
//   rendered without anti-aliasing): 1 bit a pixel;
// - Format_Grayscale8 when every pixel is grey: 8 bits;
// - Format_BGR888 otherwise: 24 bits, in the byte order of a Windows DIB.
// Rows keep a 4-byte aligned stride, as QImage and device-independent bitmaps want, so the result
// can go to a device as it is. The memory stays the caller's: the image is valid while it is.
QImage reduce_band_in_place(uchar* bits, int width, int height, qsizetype stride);

} // namespace quillet
