#pragma once

#include "printing/mupdf_calls.h"

#include <QSize>

#include <optional>
#include <utility>
#include <vector>

namespace quillet {

class BilevelImages;

// Black and white made by Quillet for printers that print dots, decided per object as MuPDF draws
// it, so that a label printer's driver gets nothing to dither:
// - text, strokes, image masks, black-and-white fills and fills thinner than CRISP_THIN_DOTS keep
//   the print rules (print_draw_device.h) and are cut at 50 %;
// - an image whose levels form two clear peaks (a scan of black-and-white content: paper tint and
//   ink) is cut at the threshold between its peaks (Otsu's, two_peak_threshold in dither.h), so
//   the tint turns white and the bars black with clean edges;
// - other images (photographs, shaded logos), shadings and flat grey fills are dithered by
//   serpentine Floyd–Steinberg error diffusion on the device's own pixels;
// - black-and-white images keep their pixel picking (bilevel_images.h).
// Translucent objects are taken as drawn over white paper. What no rule makes black and white (a
// translucent group, a blend mode, a pattern tile's content) is diffused with the band at its end.
inline constexpr float CRISP_THIN_DOTS = 3.0f;

// For each image of a page that is not black and white, the threshold of a two-peak image, or
// none for one of continuous tone; worked out once a page, before the bands, from the image's part
// on the page decoded at the size it prints at (the decode the bands then draw from), and looked up
// by every band.
class ImageCuts {
public:
    // The images list draws on a page of size pixels under ctm.
    ImageCuts(fz_context* ctx, fz_display_list* list, fz_matrix ctm, QSize pixels,
              const BilevelImages& bilevel);

    // Called from MuPDF's device callbacks: throws nothing. Not listed: continuous tone.
    std::optional<int> threshold(fz_image* image) const noexcept;

private:
    std::vector<std::pair<fz_image*, int>> thresholds_; // sorted by image; images without one left out
};

// A device drawing through next (the print device) by those rules onto band, a grey pixmap.
fz_device* new_crisp_device(fz_context* ctx, fz_device* next, fz_pixmap* band, const BilevelImages* bilevel,
                            const ImageCuts* cuts);

} // namespace quillet
