#pragma once

#include "printing/mupdf_calls.h"

#include <QSize>

#include <algorithm>
#include <utility>
#include <vector>

namespace quillet {

// MuPDF smooths every image it scales, and first halves a large one by averaging; a 1-bit label
// stored at 300 dpi then prints at 203 dpi with grey around every bar, which a label driver dithers
// into ragged edges. Images whose samples are all 0 or 255 (1-bit images, image masks, black-and-white
// 8-bit images) are therefore drawn from their full-size samples without interpolation, so they stay
// bilevel; other images keep MuPDF's smoothing.
//
// A stand-in holds an image's full-size samples when there are at most FULL_SIZE_SAMPLES of them.
// A larger one holds a pick of them (the middle sample of each block of columns and rows) at twice
// the resolution the page draws it at, or at least at that resolution: the declared size of an image
// costs no memory, and MuPDF's painter, which indexes samples with an int, never meets 2^31 of them.

// The black-and-white images of one page and their stand-ins, looked up by every band (the print
// device draws them in place of the originals). The display list keeps the originals alive, so their
// addresses identify them.
class BilevelImages {
public:
    // Images up to this many samples (components counted) are decoded at full size: 32 MB.
    static constexpr qint64 FULL_SIZE_SAMPLES = qint64(1) << 25;

    // The images list draws on a page of size pixels under ctm.
    BilevelImages(fz_context* ctx, fz_display_list* list, fz_matrix ctm, QSize pixels);
    ~BilevelImages()
    {
        for (const auto& [image, stand_in] : stand_ins_)
            fz_drop_image(ctx_, stand_in);
    }
    BilevelImages(const BilevelImages&) = delete;
    BilevelImages& operator=(const BilevelImages&) = delete;

    // Called from MuPDF's device callbacks: throws nothing.
    fz_image* stand_in(fz_image* image) const noexcept
    {
        const auto found =
            std::lower_bound(stand_ins_.begin(), stand_ins_.end(), image,
                             [](const auto& entry, fz_image* key) { return entry.first < key; });
        return found != stand_ins_.end() && found->first == image ? found->second : nullptr;
    }

private:
    fz_context* ctx_;
    std::vector<std::pair<fz_image*, fz_image*>> stand_ins_; // sorted by the original
};

} // namespace quillet
