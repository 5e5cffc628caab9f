#pragma once

#include <QtGlobal>

#include <array>
#include <optional>

namespace quillet {

// How Quillet makes black and white itself for a printer that prints only dots, so that the
// driver has no grey left to dither. Levels are 0 (black) to 255 (white).

using GreyHistogram = std::array<quint64, 256>;

// Otsu's method: the level t that best splits the histogram into a dark class (levels <= t) and a
// light one, by the largest variance between the two classes' means. 127 for an empty histogram
// or one of a single level.
int otsu_threshold(const GreyHistogram& histogram);

// The threshold for an image whose levels form two clear peaks, as a scan of black-and-white
// content does (paper tint and ink, each spread by noise): Otsu's threshold when the histogram,
// smoothed over 9 levels, has two peaks at least 64 levels apart, the lowest point between them is
// at most half the lower peak, and no third peak stands out (above twice that valley and a tenth of
// the lower peak); nullopt for continuous tone (photographs, shading), whose levels spread without
// such a valley, and for images of several flat levels (a logo of a few colours).
std::optional<int> two_peak_threshold(const GreyHistogram& histogram);

// Whether every pixel is black or white.
bool is_bilevel(const uchar* grey, int width, int height, qsizetype stride);

// Every pixel at or below threshold becomes black, every other white.
void cut_at(uchar* grey, int width, int height, qsizetype stride, int threshold);

// Serpentine Floyd–Steinberg error diffusion: each pixel becomes black or white, and the
// difference is carried to its neighbours still to come (7/16 ahead, 3/16, 5/16 and 1/16 on the
// row below), rows alternately left to right and right to left so that no diagonal texture builds
// up. With covered, only the pixels whose covered byte is non-zero take part: the others are left
// as they are and receive no error. Keeps the mean level of every area of a few dots.
void diffuse_to_bilevel(uchar* grey, int width, int height, qsizetype stride, const uchar* covered = nullptr,
                        qsizetype covered_stride = 0);

} // namespace quillet
