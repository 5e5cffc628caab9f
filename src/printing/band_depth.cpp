#include "printing/band_depth.h"

#include <QList>

namespace quillet {

namespace {

enum class Depth { bilevel, grey, colour };

Depth smallest_depth(const uchar* bits, int width, int height, qsizetype stride)
{
    bool bilevel = true;
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const quint32*>(bits + y * stride);
        for (int x = 0; x < width; ++x) {
            const quint32 rgb = line[x] & 0x00ffffffu;
            if (rgb == 0 || rgb == 0x00ffffffu)
                continue;
            if (rgb != (rgb & 0xffu) * 0x010101u)
                return Depth::colour;
            bilevel = false;
        }
    }
    return bilevel ? Depth::bilevel : Depth::grey;
}

qsizetype aligned(qsizetype bytes)
{
    return (bytes + 3) & ~qsizetype(3);
}

} // namespace

// Each output row is written from the front, and never reaches past the input pixels still to be
// read: output row y starts at y times a smaller stride than input row y, and within a row an
// output pixel takes at most the bytes of the input pixel it comes from.
QImage reduce_band_in_place(uchar* bits, int width, int height, qsizetype stride)
{
    switch (smallest_depth(bits, width, height, stride)) {
    case Depth::bilevel: {
        const qsizetype out_stride = aligned((qsizetype(width) + 7) / 8);
        for (int y = 0; y < height; ++y) {
            const auto* in = reinterpret_cast<const quint32*>(bits + y * stride);
            uchar* out = bits + y * out_stride;
            for (int x = 0; x < width; x += 8) {
                uchar byte = 0;
                const int end = std::min(width, x + 8);
                for (int i = x; i < end; ++i)
                    byte |= uchar((in[i] & 1u) << (7 - (i - x))); // white is 1, as in the colour table
                out[x / 8] = byte;
            }
        }
        QImage image(bits, width, height, out_stride, QImage::Format_Mono);
        image.setColorTable(QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)});
        return image;
    }
    case Depth::grey: {
        const qsizetype out_stride = aligned(width);
        for (int y = 0; y < height; ++y) {
            const auto* in = reinterpret_cast<const quint32*>(bits + y * stride);
            uchar* out = bits + y * out_stride;
            for (int x = 0; x < width; ++x)
                out[x] = uchar(in[x]);
        }
        return QImage(bits, width, height, out_stride, QImage::Format_Grayscale8);
    }
    case Depth::colour: {
        const qsizetype out_stride = aligned(qsizetype(width) * 3);
        for (int y = 0; y < height; ++y) {
            const uchar* in = bits + y * stride;
            uchar* out = bits + y * out_stride;
            // Format_RGB32 keeps blue, green, red, alpha in memory; BGR888 the first three of them.
            for (int x = 0; x < width; ++x) {
                out[3 * x] = in[4 * x];
                out[3 * x + 1] = in[4 * x + 1];
                out[3 * x + 2] = in[4 * x + 2];
            }
        }
        return QImage(bits, width, height, out_stride, QImage::Format_BGR888);
    }
    }
    return QImage();
}

} // namespace quillet
