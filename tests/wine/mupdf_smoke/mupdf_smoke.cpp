// Renders every page of a PDF with MuPDF and prints one line per page: its pixel size and a hash
// of its RGB samples. Built once against the Linux MuPDF and once against the Windows build, the
// two outputs must agree; any difference in decoders, fonts or rasteriser shows up as a hash.
//   mupdf_smoke file.pdf dpi
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

extern "C" {
#include <mupdf/fitz.h>
}

namespace {

struct ContextDeleter {
    void operator()(fz_context* ctx) const { fz_drop_context(ctx); }
};
using ContextPtr = std::unique_ptr<fz_context, ContextDeleter>;

// FNV-1a over the samples only: the stride may include padding that is not part of the page.
std::uint64_t hash_samples(fz_context* ctx, fz_pixmap* pix)
{
    std::uint64_t h = 1469598103934665603ull;
    const int w = fz_pixmap_width(ctx, pix);
    const int ht = fz_pixmap_height(ctx, pix);
    const int n = fz_pixmap_components(ctx, pix);
    const std::ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
    const unsigned char* samples = fz_pixmap_samples(ctx, pix);
    for (int y = 0; y < ht; ++y) {
        const unsigned char* row = samples + y * stride;
        for (int i = 0; i < w * n; ++i) {
            h ^= row[i];
            h *= 1099511628211ull;
        }
    }
    return h;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mupdf_smoke file.pdf dpi\n");
        return 2;
    }
    const float zoom = static_cast<float>(std::atof(argv[2])) / 72.0f;
    ContextPtr owner(fz_new_context(nullptr, nullptr, FZ_STORE_UNLIMITED));
    fz_context* ctx = owner.get();
    if (!ctx) {
        std::fprintf(stderr, "cannot create a MuPDF context\n");
        return 1;
    }
    int status = 0;
    fz_document* doc = nullptr;
    fz_page* page = nullptr;
    fz_pixmap* pix = nullptr;
    fz_var(doc);
    fz_var(page);
    fz_var(pix);
    fz_try(ctx)
    {
        fz_register_document_handlers(ctx);
        doc = fz_open_document(ctx, argv[1]);
        const int count = fz_count_pages(ctx, doc);
        std::printf("pages %d\n", count);
        for (int i = 0; i < count; ++i) {
            page = fz_load_page(ctx, doc, i);
            pix = fz_new_pixmap_from_page(ctx, page, fz_scale(zoom, zoom), fz_device_rgb(ctx), 0);
            const int w = fz_pixmap_width(ctx, pix);
            const int h = fz_pixmap_height(ctx, pix);
            const unsigned char* s = fz_pixmap_samples(ctx, pix);
            // The centre pixel makes a mismatch readable without a viewer.
            const unsigned char* c = s + (h / 2) * fz_pixmap_stride(ctx, pix) + (w / 2) * 3;
            std::printf("page %d %dx%d centre %d,%d,%d fnv1a64 %016llx\n", i + 1, w, h, c[0], c[1], c[2],
                        static_cast<unsigned long long>(hash_samples(ctx, pix)));
            fz_drop_pixmap(ctx, pix);
            pix = nullptr;
            fz_drop_page(ctx, page);
            page = nullptr;
        }
    }
    fz_always(ctx)
    {
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, page);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx)
    {
        std::fprintf(stderr, "mupdf_smoke: %s\n", fz_caught_message(ctx));
        status = 1;
    }
    return status;
}
