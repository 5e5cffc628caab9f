#pragma once

#include <QImage>

#include <vector>

namespace quillet {

// The size of the tiles a band is reduced in. One grey rule or coloured logo then costs the bytes
// of the tiles it crosses, not of the whole band. Measured on an A4 office page at 600 dpi (black
// text, full-width grey rules, a dashed line; 16.9 MB as whole bands of 256 rows): tiles 256 rows
// high sent 15.3 MB, 128 rows 9.7 MB, 64 rows 6.9 MB, 32 rows 5.5 MB, 16 rows 4.8 MB. Below 64
// rows the bytes saved are few, while each halving doubles the pieces a band takes to send.
inline constexpr int BAND_TILE_WIDTH = 256;
inline constexpr int BAND_TILE_ROWS = 64;

// A piece of a band as it goes to the device: columns [x, x + image.width()) of the band's rows
// from y, at the smallest depth that holds each of its pixels exactly.
struct BandTile {
    int x = 0;
    int y = 0;
    QImage image; // Format_Mono (colour table black, white), Format_Grayscale8 or Format_BGR888
};

// How a band's pixels lie in its buffer: opaque pixels in Format_RGB32's layout (4 bytes), or grey
// levels (1 byte), stride bytes a row.
enum class BandPixels { bgra, grey };

// The band of width x height pixels cut into tiles of BAND_TILE_WIDTH columns by BAND_TILE_ROWS
// rows, each reduced to
// the smallest depth that holds it exactly (1 bit when all its pixels are black or white, 8 bits
// when all are grey, 24 otherwise), side-by-side tiles of one depth joined into one piece, and a
// strip that is one piece across joined to the one above when that is of the same depth. Each
// piece owns its pixels, with rows 4-byte aligned as device-independent bitmaps want them.
// Returns nothing when memory runs out.
std::vector<BandTile> reduce_band_to_tiles(const uchar* bits, int width, int height, qsizetype stride,
                                           BandPixels pixels);

} // namespace quillet
