#include "printing/dither.h"

#include <algorithm>
#include <vector>

namespace quillet {

int otsu_threshold(const GreyHistogram& histogram)
{
    double total = 0;
    double level_sum = 0;
    for (int i = 0; i < 256; ++i) {
        total += double(histogram[size_t(i)]);
        level_sum += double(i) * double(histogram[size_t(i)]);
    }
    int best = 127;
    double best_between = 0;
    double dark = 0;
    double dark_sum = 0;
    for (int t = 0; t < 255; ++t) {
        dark += double(histogram[size_t(t)]);
        dark_sum += double(t) * double(histogram[size_t(t)]);
        const double light = total - dark;
        if (dark == 0 || light == 0)
            continue;
        const double dark_mean = dark_sum / dark;
        const double light_mean = (level_sum - dark_sum) / light;
        const double between = dark * light * (dark_mean - light_mean) * (dark_mean - light_mean);
        if (between > best_between) {
            best_between = between;
            best = t;
        }
    }
    return best;
}

std::optional<int> two_peak_threshold(const GreyHistogram& histogram)
{
    constexpr int half_window = 4;
    constexpr int min_distance = 64;
    std::array<double, 256> smooth{};
    for (int i = 0; i < 256; ++i) {
        double sum = 0;
        for (int j = std::max(0, i - half_window); j <= std::min(255, i + half_window); ++j)
            sum += double(histogram[size_t(j)]);
        smooth[size_t(i)] = sum;
    }
    const auto highest = [&](int from, int to) {
        int at = from;
        for (int i = from; i <= to; ++i) {
            if (smooth[size_t(i)] > smooth[size_t(at)])
                at = i;
        }
        return at;
    };
    const int first = highest(0, 255);
    if (smooth[size_t(first)] <= 0)
        return std::nullopt;
    // The second peak: the highest level far enough from the first that is a peak of its own, not
    // the first one's slope (which would have a higher level on the side towards the first).
    int second = -1;
    for (int i = 0; i < 256; ++i) {
        if (std::abs(i - first) < min_distance)
            continue;
        const int towards = i < first ? i + 1 : i - 1;
        if (smooth[size_t(towards)] > smooth[size_t(i)])
            continue;
        if (second < 0 || smooth[size_t(i)] > smooth[size_t(second)])
            second = i;
    }
    if (second < 0 || smooth[size_t(second)] <= 0)
        return std::nullopt;
    const int low = std::min(first, second);
    const int high = std::max(first, second);
    double valley = smooth[size_t(low)];
    for (int i = low; i <= high; ++i)
        valley = std::min(valley, smooth[size_t(i)]);
    const double lower_peak = std::min(smooth[size_t(first)], smooth[size_t(second)]);
    if (valley * 2 > lower_peak)
        return std::nullopt;
    // A third peak of its own (a logo of several flat colours) makes it no scan of black and white.
    for (int i = 1; i < 255; ++i) {
        if (std::abs(i - first) < min_distance / 2 || std::abs(i - second) < min_distance / 2)
            continue;
        const bool peak =
            smooth[size_t(i)] >= smooth[size_t(i - 1)] && smooth[size_t(i)] >= smooth[size_t(i + 1)];
        if (peak && smooth[size_t(i)] > 2 * valley && smooth[size_t(i)] > lower_peak / 10)
            return std::nullopt;
    }
    const int threshold = otsu_threshold(histogram);
    // Otsu splits the classes between the peaks whenever they dominate; a threshold outside them
    // means a third population decides, which is no scan of black and white.
    if (threshold < low || threshold >= high)
        return std::nullopt;
    return threshold;
}

bool is_bilevel(const uchar* grey, int width, int height, qsizetype stride)
{
    for (int y = 0; y < height; ++y) {
        const uchar* row = grey + y * stride;
        for (int x = 0; x < width; ++x) {
            if (row[x] != 0 && row[x] != 255)
                return false;
        }
    }
    return true;
}

void cut_at(uchar* grey, int width, int height, qsizetype stride, int threshold)
{
    for (int y = 0; y < height; ++y) {
        uchar* row = grey + y * stride;
        for (int x = 0; x < width; ++x)
            row[x] = row[x] <= threshold ? 0 : 255;
    }
}

void diffuse_to_bilevel(uchar* grey, int width, int height, qsizetype stride, const uchar* covered,
                        qsizetype covered_stride)
{
    if (width <= 0 || height <= 0)
        return;
    // Errors in sixteenths, with a pixel of margin at each end so that no step needs a bounds test.
    std::vector<int> this_row(size_t(width) + 2, 0);
    std::vector<int> next_row(size_t(width) + 2, 0);
    for (int y = 0; y < height; ++y) {
        uchar* row = grey + y * stride;
        const uchar* cover = covered ? covered + y * covered_stride : nullptr;
        const bool forward = y % 2 == 0;
        const int step = forward ? 1 : -1;
        std::fill(next_row.begin(), next_row.end(), 0);
        for (int i = 0; i < width; ++i) {
            const int x = forward ? i : width - 1 - i;
            if (cover && !cover[x])
                continue;
            const int wanted = int(row[x]) * 16 + this_row[size_t(x) + 1];
            const int made = wanted >= 128 * 16 ? 255 : 0;
            row[x] = uchar(made);
            const int error = wanted - made * 16;
            // Error carried to an uncovered pixel is lost with it, as it is at the edges.
            this_row[size_t(x + step) + 1] += error * 7 / 16;
            next_row[size_t(x - step) + 1] += error * 3 / 16;
            next_row[size_t(x) + 1] += error * 5 / 16;
            next_row[size_t(x + step) + 1] += error / 16;
        }
        std::swap(this_row, next_row);
    }
}

} // namespace quillet
