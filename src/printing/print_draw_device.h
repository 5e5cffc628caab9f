#pragma once

#include "printing/mupdf_calls.h"

namespace quillet {

class BilevelImages;

// Label printers turn grey into scattered dots, so print renders are bilevel at the edges. Shapes are
// filled by pixel centres (graphics level 9, the edge-buffer rasteriser), so each edge lands within
// half a dot of its place and a bar keeps its drawn width; MuPDF's level 0 fills every pixel a shape
// touches, which widens each bar by about a dot. Text stays at level 0: glyphs then come from
// FreeType's monochrome rasteriser, which already fills by pixel centres with dropout control (any
// text level above 8 means the same). Strokes are made at least PRINT_MIN_LINE_DOTS wide, so that no
// hairline can fall between the pixel centres of a coarse printer. Clones copy these settings; they
// are set on each clone all the same, so a band never depends on what cloning copies.
void set_print_rendering(fz_context* ctx);

// A print device drawing through target, a draw device on pixels. It passes everything to the draw
// device, with three rules of print's own:
// - black-and-white images are drawn from their stand-ins without interpolation;
// - a rectangle filled thinner than PRINT_MIN_LINE_DOTS (a rule drawn as a fill, as TeX draws its
//   rules) is widened to that about its centre line, as strokes are: filled by pixel centres it could
//   otherwise vanish altogether;
// - a rectangular clip with nothing else open is a view: a draw device on the band's pixels inside
//   the rectangle. MuPDF's edge-buffer rasteriser treats every clip as a shape, with a mask and a copy
//   of the pixels under it (about 6 MB a thread at 600 dpi for a clip as wide as the page), where a
//   view costs nothing; the pixels whose centres the rectangle holds are the same either way.
fz_device* new_print_device(fz_context* ctx, fz_device* target, fz_pixmap* pixels,
                            const BilevelImages* images);

} // namespace quillet
