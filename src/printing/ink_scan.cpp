/*
 * Measures where a page leaves marks: for each requested area it returns the bounding rectangle of
 * everything not pure white, in the same page units as the area. The page is recorded once into a
 * display list, which is then replayed per area into a grey pixmap filled with white, and the
 * pixels are searched for the outermost marks. Results stay in step with the areas, one per area
 * in the same order, with an empty rectangle for a blank or too small one.
 */
#include "printing/ink_scan.h"

#include "printing/mupdf_calls.h"
#include "printing/page_rasteriser.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace quillet {

namespace {

struct ListDrop {
    fz_context* ctx;
    void operator()(fz_display_list* list) const { fz_drop_display_list(ctx, list); }
};

} // namespace

struct InkScan {
    static std::vector<QRectF> bounds(const RasterPage& page, const std::vector<QRectF>& areas, double zoom)
    {
        // The owners below are destroyed in reverse order, so the device goes before its pixmap,
        // and the cloned context, which every deleter uses, goes last.
        fz_context* page_ctx = page.ctx_.get();
        // A context of its own: the scan is anti-aliased, unlike the print's renders.
        std::unique_ptr<fz_context, ContextDrop> owned(fz_clone_context(page_ctx));
        if (!owned)
            throw Failure(NOT_ENOUGH_MEMORY_TEXT);
        fz_context* ctx = owned.get();
        fz_set_aa_level(ctx, 8);
        fz_set_graphics_min_line_width(ctx, 0);
        fz_page* fz_pg = page.page_.get();
        const fz_rect page_box = mupdf_value<fz_rect>(ctx, [&] { return fz_bound_page(ctx, fz_pg); });
        const std::unique_ptr<fz_display_list, ListDrop> list(
            mupdf_value<fz_display_list*>(ctx, [&] { return record_print_page(ctx, fz_pg); }), ListDrop{ctx});

        std::vector<QRectF> out;
        for (const QRectF& area : areas) {
            // The 0.001 absorbs floating-point noise, so a width of 21.0000001 pixels gives 21,
            // not 22. At 20.6 pixels the box is 21 wide but only 20 columns are searched, as the
            // last could show ink from beyond the area.
            const fz_irect box{0, 0, int(std::ceil(area.width() * zoom - 0.001)),
                               int(std::ceil(area.height() * zoom - 0.001))};
            // Pixels wholly inside the area.
            const int whole_w = std::min(box.x1, int(std::floor(area.width() * zoom + 0.001)));
            const int whole_h = std::min(box.y1, int(std::floor(area.height() * zoom + 0.001)));
            // A zoom of zero also ends here, before the divisions by zoom below.
            if (whole_w <= 0 || whole_h <= 0) {
                out.emplace_back();
                continue;
            }
            const std::unique_ptr<fz_pixmap, PixmapDrop> pixmap(
                mupdf_value<fz_pixmap*>(
                    ctx, [&] { return fz_new_pixmap_with_bbox(ctx, fz_device_gray(ctx), box, nullptr, 0); }),
                PixmapDrop{ctx});
            fz_pixmap* pix = pixmap.get();
            mupdf_call(ctx, [&] { fz_clear_pixmap_with_value(ctx, pix, 0xff); });
            const std::unique_ptr<fz_device, DeviceDrop> device(
                mupdf_value<fz_device*>(ctx, [&] { return fz_new_draw_device(ctx, fz_identity, pix); }),
                DeviceDrop{ctx});
            fz_device* dev = device.get();
            // Areas are measured from the page box's corner, which need not be at 0,0. Moving
            // comes before scaling, so the area's corner lands on pixel 0,0.
            const fz_matrix ctm =
                fz_concat(fz_translate(-(page_box.x0 + float(area.x())), -(page_box.y0 + float(area.y()))),
                          fz_scale(float(zoom), float(zoom)));
            fz_display_list* recorded = list.get();
            fz_cookie cookie{};
            mupdf_call(ctx, [&] {
                fz_run_display_list(ctx, recorded, dev, ctm, fz_rect_from_irect(box), &cookie);
                fz_close_device(ctx, dev);
            });

            const unsigned char* samples = fz_pixmap_samples(ctx, pix);
            const int stride = int(fz_pixmap_stride(ctx, pix));
            int x0 = whole_w, y0 = whole_h, x1 = -1, y1 = -1;
            for (int y = 0; y < whole_h; ++y) {
                const unsigned char* row = samples + qsizetype(y) * stride;
                for (int x = 0; x < whole_w; ++x) {
                    // Even the faintest anti-aliased edge counts as ink.
                    if (row[x] == 0xff)
                        continue;
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
            }
            if (x1 < 0) {
                out.emplace_back();
                continue;
            }
            // x1 and y1 are the last inked pixels, hence the + 1: columns 10 to 19 at zoom 2 give
            // an offset of 5 and a width of 5.
            const QRectF ink(area.x() + x0 / zoom, area.y() + y0 / zoom, (x1 + 1 - x0) / zoom,
                             (y1 + 1 - y0) / zoom);
            out.push_back(ink.intersected(area));
        }
        return out;
    }
};

std::vector<QRectF> ink_bounds(const RasterPage& page, const std::vector<QRectF>& areas, double zoom)
{
    return InkScan::bounds(page, areas, zoom);
}

} // namespace quillet
