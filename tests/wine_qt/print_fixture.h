#pragma once
// The page the Windows print checks print (check_windows_print.sh), and the job's own render of it.

#include "printing/page_rasteriser.h"

#include <QString>

class QPrinter;

namespace quillet::test {

// A one-page PDF of the given size: one colour (kind "colour"; with marked, a red square in its
// top-left corner shows which way it lies; with a tag, a small white square placed after it, so that
// the page tells this job from others), grey levels only ("grey"), or a black and white label of bars
// and hairlines ("label"), that label with a logo of flat colours ("logo"), or titles used as clips,
// black on white ("text-clip"). No text drawn as text: Wine's PostScript driver cannot embed every
// font.
bool write_fixture(const QString& path, double width_mm, double height_mm, const QString& kind, bool marked,
                   const QString& tag = {});

// The page as the job renders it for printer (the same placement, the same band height) as a PPM at
// path, and its place on the printer, in device pixels from the paper's corner, as path.txt
// ("x y width height dpi_x dpi_y"). For ink other than colour the page is put together from the
// job's own bands for that ink.
bool write_reference(const QPrinter& printer, const QString& pdf, bool rotate_to_fit, const QString& path,
                     Ink ink = Ink::colour);

} // namespace quillet::test
