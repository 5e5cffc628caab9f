// The print render over any page: a whole PDF, or bare content drawn on a small page, rendered by the
// print device through the band pipeline and once more as one band at an arbitrary offset, at a
// resolution, shrink and turn of the job's. Whatever the page, the render ends: with pixels, or with a
// Failure (MuPDF refusing the file or the page).
//
// Input: 8 bytes of settings, then the page. Settings: dpi (203-1200, little-endian bytes 0-1), shrink
// (byte 2: 10-100 %), quarter turns, an unequal vertical resolution and the ink (byte 3), the single band's
// first row and height (bytes 4-5, 6-7). The page is a whole PDF when it begins with "%PDF", else a
// content stream drawn on a 2 x 2 in page with Helvetica as /F1 and a small image as /Im1.
#include "printing/band_pipeline.h"
#include "printing/page_rasteriser.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

using namespace quillet;

namespace {

QByteArray wrapped_page(const QByteArray& content)
{
    const QList<QByteArray> objects = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Count 1/Kids[3 0 R]>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 144 144]/Contents 4 0 R"
        "/Resources<</Font<</F1 5 0 R>>/XObject<</Im1 6 0 R>>>>>>",
        "<</Length " + QByteArray::number(content.size()) + ">>stream\n" + content + "\nendstream",
        "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
        "<</Type/XObject/Subtype/Image/Width 4/Height 4/BitsPerComponent 1/ColorSpace/DeviceGray"
        "/Length 4>>stream\n\x90\x60\x90\x60\nendstream",
    };
    QByteArray out = "%PDF-1.7\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<</Size " + QByteArray::number(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// Renders the whole page through the pipeline, then rows [top, top + rows) alone.
void render(const QString& path, const uint8_t* settings)
{
    RasterDocument document(path);
    if (document.page_count() < 1)
        return;
    const RasterPage page = document.load_page(0);

    const int dpi = 203 + (settings[0] | settings[1] << 8) % 998;
    const double shrink = 0.1 + 0.9 * settings[2] / 255.0;
    const Ink inks[] = {Ink::colour, Ink::grey, Ink::crisp};
    RenderGeometry geometry{dpi / 72.0 * shrink, dpi / 72.0 * shrink, settings[3] & 3,
                            inks[(settings[3] >> 3) % 3], QRectF()};
    if (settings[3] & 4)
        geometry.zoom_y *= 2; // a printer of 203 x 406 dpi, say
    // Big pages are shrunk further: the fuzzer is after faults, not after pixels.
    const QSize full = page.pixel_size(geometry);
    const double pixels = double(full.width()) * full.height();
    if (full.isEmpty())
        return;
    if (pixels > 8e6) {
        const double fit = std::sqrt(8e6 / pixels);
        geometry.zoom_x *= fit;
        geometry.zoom_y *= fit;
    }

    BandBuffers buffers;
    {
        BandPipeline pipeline(page, geometry, BandLayout{2, PRINT_BAND_ROWS}, buffers, [] {});
        try {
            while (pipeline.more()) {
                PageBand band = pipeline.take_next();
                pipeline.recycle(std::move(band));
            }
        } catch (const Failure&) {
            return;
        }
    }

    PageRecording recording(page, geometry);
    const QSize size = recording.pixels();
    if (size.isEmpty())
        return;
    const int top = (settings[4] | settings[5] << 8) % size.height();
    const int rows = std::min(1 + (settings[6] | settings[7] << 8) % PRINT_BAND_ROWS, size.height() - top);
    std::vector<uchar> bgra(size_t(size.width()) * 4 * size_t(rows));
    recording.renderers(1).front()->render(top, rows, bgra.data(), qsizetype(size.width()) * 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t settings_size = 8;
    if (size < settings_size)
        return 0;
    const QByteArray body(reinterpret_cast<const char*>(data + settings_size),
                          qsizetype(size - settings_size));
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/fuzz_print_render-XXXXXX.pdf"));
    if (!file.open())
        std::abort();
    file.write(body.startsWith("%PDF") ? body : wrapped_page(body));
    file.close();
    try {
        render(file.fileName(), data);
    } catch (const Failure&) {
        // MuPDF refused the file or the page, in words the job shows: a clean end.
    }
    return 0;
}
