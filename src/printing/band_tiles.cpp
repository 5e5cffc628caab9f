#include "printing/band_tiles.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace quillet {

namespace {

enum class Depth { bilevel, grey, colour };

// Whether the 8 bytes at p are black or white pixels: grey levels of 0 or 255, or two BGRA pixels
// (alpha masked off) whose three colours are all 0 or all 255. Each pixel's top bit of its first
// byte, spread over its bytes, gives the pixel back only then.
bool bilevel_word(const uchar* p, BandPixels pixels)
{
    quint64 w = 0;
    std::memcpy(&w, p, sizeof w);
    if (pixels == BandPixels::grey)
        return w == ((w >> 7) & 0x0101010101010101ull) * 0xffu;
    w &= 0x00ffffff00ffffffull;
    return w == ((w >> 7) & 0x0000000100000001ull) * 0xffffffu;
}

// Whether the first bytes at p (a multiple of 8) are all 255: paper alone (opaque white), which
// most rows of a page are, costs an AND a word.
bool all_ones(const uchar* p, int bytes)
{
    quint64 all = ~quint64(0);
    int at = 0;
    for (; at + 32 <= bytes; at += 32) {
        quint64 w[4];
        std::memcpy(w, p + at, sizeof w);
        all &= w[0] & w[1] & w[2] & w[3];
    }
    for (; at < bytes; at += 8) {
        quint64 w = 0;
        std::memcpy(&w, p + at, sizeof w);
        all &= w;
    }
    return all == ~quint64(0);
}

// The depth of one row's pixels [from, to), pixel by pixel; bilevel when all are black or white.
Depth row_depth(const uchar* line, int from, int to, BandPixels pixels)
{
    bool bilevel = true;
    if (pixels == BandPixels::grey) {
        for (int x = from; x < to; ++x) {
            if (line[x] != 0 && line[x] != 255)
                return Depth::grey;
        }
        return Depth::bilevel;
    }
    const auto* rgb_line = reinterpret_cast<const quint32*>(line);
    for (int x = from; x < to; ++x) {
        const quint32 rgb = rgb_line[x] & 0x00ffffffu;
        if (rgb == 0 || rgb == 0x00ffffffu)
            continue;
        if (rgb != (rgb & 0xffu) * 0x010101u)
            return Depth::colour;
        bilevel = false;
    }
    return bilevel ? Depth::bilevel : Depth::grey;
}

Depth tile_depth(const uchar* bits, int from, int to, int height, qsizetype stride, BandPixels pixels)
{
    // Most rows of a printed page hold only paper and black: eight bytes at a time prove a row
    // bilevel; a row that is not is looked at pixel by pixel.
    const int bytes_per_pixel = pixels == BandPixels::grey ? 1 : 4;
    const int first = from * bytes_per_pixel;
    const int end = to * bytes_per_pixel;
    const int words_end = first + (end - first) / 8 * 8;
    bool bilevel = true;
    for (int y = 0; y < height; ++y) {
        const uchar* line = bits + y * stride;
        int at = all_ones(line + first, words_end - first) ? words_end : first;
        while (at < words_end && bilevel_word(line + at, pixels))
            at += 8;
        if (at == words_end && row_depth(line, words_end / bytes_per_pixel, to, pixels) == Depth::bilevel)
            continue;
        const Depth depth = row_depth(line, from, to, pixels);
        if (depth == Depth::colour)
            return depth;
        if (depth == Depth::grey) {
            if (pixels == BandPixels::grey)
                return depth;
            bilevel = false;
        }
    }
    return bilevel ? Depth::bilevel : Depth::grey;
}

// The grey level of pixel x of line: blue, which equals the others in a grey pixel.
uchar level(const uchar* line, int x, BandPixels pixels)
{
    return pixels == BandPixels::grey ? line[x] : line[4 * x];
}

QImage reduced(const uchar* bits, int from, int to, int height, qsizetype stride, BandPixels pixels,
               Depth depth)
{
    const int width = to - from;
    switch (depth) {
    case Depth::bilevel: {
        QImage image(width, height, QImage::Format_Mono);
        if (image.isNull())
            return image;
        image.setColorTable(QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)});
        for (int y = 0; y < height; ++y) {
            const uchar* in = bits + y * stride;
            uchar* out = image.scanLine(y);
            int x = 0;
            // Eight pixels at a time: bit 0 of each pixel's level (white is 1) gathered into one
            // byte, first pixel in the top bit, by one multiplication whose eight products land on
            // distinct bits.
            for (; x + 8 <= width; x += 8) {
                quint64 ones = 0;
                if (pixels == BandPixels::grey) {
                    std::memcpy(&ones, in + from + x, sizeof ones);
                    out[x / 8] = uchar(((ones & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
                    continue;
                }
                // Four words of two pixels each, bit 0 of pixel i at bit 32 * (i % 2) + 8 * (i / 2)
                // once shifted together; the multiplier moves each to bit 63 - i.
                quint64 w[4];
                std::memcpy(w, in + 4 * qsizetype(from + x), sizeof w);
                constexpr quint64 blue_bits = 0x0000000100000001ull;
                ones = (w[0] & blue_bits) | (w[1] & blue_bits) << 8 | (w[2] & blue_bits) << 16 |
                       (w[3] & blue_bits) << 24;
                constexpr quint64 to_top = (1ull << 63) | (1ull << 53) | (1ull << 43) | (1ull << 33) |
                                           (1ull << 30) | (1ull << 20) | (1ull << 10) | 1ull;
                out[x / 8] = uchar((ones * to_top) >> 56);
            }
            for (; x < width; x += 8) {
                uchar byte = 0;
                const int end = std::min(width, x + 8);
                for (int i = x; i < end; ++i)
                    byte |= uchar((level(in, from + i, pixels) & 1u) << (7 - (i - x))); // white is 1
                out[x / 8] = byte;
            }
        }
        return image;
    }
    case Depth::grey: {
        QImage image(width, height, QImage::Format_Grayscale8);
        if (image.isNull())
            return image;
        for (int y = 0; y < height; ++y) {
            const uchar* in = bits + y * stride;
            uchar* out = image.scanLine(y);
            for (int x = 0; x < width; ++x)
                out[x] = level(in, from + x, pixels);
        }
        return image;
    }
    case Depth::colour: {
        QImage image(width, height, QImage::Format_BGR888);
        if (image.isNull())
            return image;
        for (int y = 0; y < height; ++y) {
            const uchar* in = bits + y * stride + 4 * qsizetype(from);
            uchar* out = image.scanLine(y);
            // Format_RGB32 keeps blue, green, red, alpha in memory; BGR888 the first three of them.
            for (int x = 0; x < width; ++x) {
                out[3 * x] = in[4 * x];
                out[3 * x + 1] = in[4 * x + 1];
                out[3 * x + 2] = in[4 * x + 2];
            }
        }
        return image;
    }
    }
    return QImage();
}

// above with the rows of strip below it, reduced to depth.
QImage stacked(const QImage& above, const uchar* strip, int width, int rows, qsizetype stride,
               BandPixels pixels, Depth depth)
{
    const QImage below = reduced(strip, 0, width, rows, stride, pixels, depth);
    if (below.isNull())
        return below;
    QImage both(width, above.height() + rows, above.format());
    if (both.isNull())
        return both;
    both.setColorTable(above.colorTable());
    const qsizetype line = std::min(both.bytesPerLine(), above.bytesPerLine());
    for (int y = 0; y < above.height(); ++y)
        std::memcpy(both.scanLine(y), above.constScanLine(y), size_t(line));
    for (int y = 0; y < rows; ++y)
        std::memcpy(both.scanLine(above.height() + y), below.constScanLine(y), size_t(line));
    return both;
}

} // namespace

std::vector<BandTile> reduce_band_to_tiles(const uchar* bits, int width, int height, qsizetype stride,
                                           BandPixels pixels)
{
    std::vector<BandTile> tiles;
    std::optional<Depth> whole_depth; // the depth of the last strip when it was one piece across
    for (int top = 0; top < height; top += BAND_TILE_ROWS) {
        const int rows = std::min(BAND_TILE_ROWS, height - top);
        const uchar* strip = bits + top * stride;
        std::vector<std::pair<int, Depth>> runs; // first column and depth of each run of equal tiles
        for (int x = 0; x < width; x += BAND_TILE_WIDTH) {
            const Depth depth =
                tile_depth(strip, x, std::min(width, x + BAND_TILE_WIDTH), rows, stride, pixels);
            if (runs.empty() || runs.back().second != depth)
                runs.emplace_back(x, depth);
        }
        // A strip of one depth across under another of the same depth: one piece for both rows, so
        // a plain band still goes in one call.
        const bool whole = runs.size() == 1;
        if (whole && whole_depth && *whole_depth == runs[0].second) {
            tiles.back().image =
                stacked(tiles.back().image, strip, width, rows, stride, pixels, runs[0].second);
            if (tiles.back().image.isNull())
                return {};
            continue;
        }
        whole_depth = whole ? std::optional<Depth>(runs[0].second) : std::nullopt;
        for (size_t r = 0; r < runs.size(); ++r) {
            const int to = r + 1 < runs.size() ? runs[r + 1].first : width;
            QImage image = reduced(strip, runs[r].first, to, rows, stride, pixels, runs[r].second);
            if (image.isNull())
                return {};
            tiles.push_back({runs[r].first, top, std::move(image)});
        }
    }
    return tiles;
}

} // namespace quillet
