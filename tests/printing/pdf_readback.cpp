#include "pdf_readback.h"

#include "printing/print_job.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace quillet::test {

namespace {

struct Seen {
    fz_rect rect;
    int w;
    int h;
    fz_pixmap* pixmap;
};

// Records images only; everything else the page draws is ignored.
struct RecordingDevice {
    fz_device super;
    std::vector<Seen>* seen;
};

void record_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float, fz_color_params)
{
    auto* self = reinterpret_cast<RecordingDevice*>(dev);
    fz_pixmap* pixmap = nullptr;
    fz_var(pixmap);
    fz_try(ctx)
    {
        pixmap = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
    }
    fz_catch(ctx)
    {
        pixmap = nullptr;
    }
    self->seen->push_back({fz_transform_rect(fz_unit_rect, ctm), image->w, image->h, pixmap});
}

QImage to_qimage(fz_context* ctx, fz_pixmap* pixmap)
{
    fz_pixmap* rgb = nullptr;
    fz_var(rgb);
    fz_try(ctx)
    {
        if (fz_pixmap_colorspace(ctx, pixmap) == fz_device_rgb(ctx) && !fz_pixmap_alpha(ctx, pixmap))
            rgb = fz_keep_pixmap(ctx, pixmap);
        else
            rgb = fz_convert_pixmap(ctx, pixmap, fz_device_rgb(ctx), nullptr, nullptr,
                                    fz_default_color_params, 0);
    }
    fz_catch(ctx)
    {
        return QImage();
    }
    const int w = fz_pixmap_width(ctx, rgb);
    const int h = fz_pixmap_height(ctx, rgb);
    const int stride = int(fz_pixmap_stride(ctx, rgb));
    const QImage view(fz_pixmap_samples(ctx, rgb), w, h, stride, QImage::Format_RGB888);
    QImage copy = view.copy();
    fz_drop_pixmap(ctx, rgb);
    return copy;
}

struct Context {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    Context()
    {
        if (ctx)
            fz_register_document_handlers(ctx);
    }
    ~Context() { fz_drop_context(ctx); }
};

} // namespace

QList<ReadbackPage> read_placed_images(const QString& pdf_path)
{
    Context c;
    fz_context* ctx = c.ctx;
    const QByteArray name = pdf_path.toUtf8();
    fz_document* doc = nullptr;
    fz_var(doc);
    int count = 0;
    fz_var(count);
    fz_try(ctx)
    {
        doc = fz_open_document(ctx, name.constData());
        count = fz_count_pages(ctx, doc);
    }
    fz_catch(ctx)
    {
        qWarning("read_placed_images: %s", fz_caught_message(ctx));
        fz_drop_document(ctx, doc);
        return {};
    }

    QList<ReadbackPage> pages;
    for (int i = 0; i < count; ++i) {
        std::vector<Seen> seen;
        fz_page* page = nullptr;
        fz_device* dev = nullptr;
        fz_rect bounds = fz_empty_rect;
        fz_var(i);
        fz_var(page);
        fz_var(dev);
        fz_try(ctx)
        {
            page = fz_load_page(ctx, doc, i);
            bounds = fz_bound_page(ctx, page);
            auto* recorder = fz_new_derived_device(ctx, RecordingDevice);
            recorder->super.fill_image = record_image;
            recorder->seen = &seen;
            dev = &recorder->super;
            fz_run_page(ctx, page, dev, fz_identity, nullptr);
            fz_close_device(ctx, dev);
        }
        fz_always(ctx)
        {
            fz_drop_device(ctx, dev);
            fz_drop_page(ctx, page);
        }
        fz_catch(ctx)
        {
            qWarning("read_placed_images: page %d: %s", i + 1, fz_caught_message(ctx));
        }

        ReadbackPage out;
        out.size_pt = QSizeF(bounds.x1 - bounds.x0, bounds.y1 - bounds.y0);
        for (const Seen& s : seen) {
            PlacedImage placed;
            placed.rect_pt = QRectF(QPointF(s.rect.x0, s.rect.y0), QPointF(s.rect.x1, s.rect.y1));
            placed.pixels = QSize(s.w, s.h);
            if (s.pixmap) {
                placed.image = to_qimage(ctx, s.pixmap);
                fz_drop_pixmap(ctx, s.pixmap);
            }
            out.images << placed;
        }
        pages << out;
    }
    fz_drop_document(ctx, doc);
    return pages;
}

DevicePage assemble_device_page(const ReadbackPage& page, int dpi)
{
    DevicePage out;
    if (page.images.isEmpty())
        return out;
    const double k = dpi / 72.0;
    QRect bounds;
    QList<QPoint> positions;
    for (const PlacedImage& placed : page.images) {
        const QRectF px(placed.rect_pt.x() * k, placed.rect_pt.y() * k, placed.rect_pt.width() * k,
                        placed.rect_pt.height() * k);
        const QPoint at(qRound(px.x()), qRound(px.y()));
        const auto off = [](double a, double b) { return std::abs(a - b) > 0.01; };
        if (off(px.x(), at.x()) || off(px.y(), at.y()) || off(px.width(), placed.pixels.width()) ||
            off(px.height(), placed.pixels.height())) {
            out.problem = QStringLiteral("an image of %1 x %2 px lies at (%3, %4) %5 x %6 device px")
                              .arg(placed.pixels.width())
                              .arg(placed.pixels.height())
                              .arg(px.x())
                              .arg(px.y())
                              .arg(px.width())
                              .arg(px.height());
            return out;
        }
        positions << at;
        bounds |= QRect(at, placed.pixels);
    }
    out.position = bounds.topLeft();
    out.image = QImage(bounds.size(), QImage::Format_RGB888);
    out.image.fill(Qt::white);
    for (qsizetype i = 0; i < page.images.size(); ++i) {
        const QImage& part = page.images[i].image;
        const QPoint at = positions[i] - bounds.topLeft();
        for (int y = 0; y < part.height(); ++y)
            std::copy_n(part.constScanLine(y), 3 * part.width(), out.image.scanLine(at.y() + y) + 3 * at.x());
    }
    return out;
}

QString more_than_a_pixel_off(const QRect& placed, const QRectF& exact)
{
    const auto near = [](double a, double b) { return std::abs(a - b) <= 1.0; };
    if (near(placed.x(), exact.left()) && near(placed.y(), exact.top()) &&
        near(placed.x() + placed.width(), exact.right()) &&
        near(placed.y() + placed.height(), exact.bottom()))
        return QString();
    return QStringLiteral(
               "placed at (%1, %2) %3 x %4 px, exact (%5, %6) %7 x %8 px: more than a device pixel off")
        .arg(placed.x())
        .arg(placed.y())
        .arg(placed.width())
        .arg(placed.height())
        .arg(exact.x())
        .arg(exact.y())
        .arg(exact.width())
        .arg(exact.height());
}

bool device_page_is(const ReadbackPage& page, int dpi, const QImage& reference)
{
    const DevicePage device = assemble_device_page(page, dpi);
    return device.problem.isEmpty() && device.image == reference;
}

QImage mupdf_render(const QString& pdf_path, int page_index, int dpi, Edges edges, int band_rows)
{
    return mupdf_render(pdf_path, page_index, dpi / 72.0, dpi / 72.0, 0, edges, band_rows);
}

QImage mupdf_render(const QString& pdf_path, int page_index, double zoom_x, double zoom_y, int quarter_turns,
                    Edges edges, int band_rows)
{
    Context c;
    fz_context* ctx = c.ctx;
    if (edges == Edges::print) {
        fz_set_graphics_aa_level(ctx, PRINT_GRAPHICS_AA_LEVEL);
        fz_set_text_aa_level(ctx, 0);
        fz_set_graphics_min_line_width(ctx, PRINT_MIN_LINE_DOTS);
    } else if (edges == Edges::touched) {
        fz_set_aa_level(ctx, 0);
        fz_set_graphics_min_line_width(ctx, 1.0f);
    }
    const char* usage = edges == Edges::smooth ? "View" : "Print";
    const QByteArray name = pdf_path.toUtf8();
    fz_document* doc = nullptr;
    fz_page* page = nullptr;
    fz_pixmap* pixmap = nullptr;
    fz_device* dev = nullptr;
    fz_var(usage);
    fz_var(doc);
    fz_var(page);
    fz_var(pixmap);
    fz_var(dev);
    fz_try(ctx)
    {
        doc = fz_open_document(ctx, name.constData());
        page = fz_load_page(ctx, doc, page_index);
        const fz_matrix scale =
            fz_concat(fz_rotate(90.0f * float(quarter_turns)), fz_scale(float(zoom_x), float(zoom_y)));
        const fz_irect box = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), scale));
        const fz_matrix ctm = fz_concat(scale, fz_translate(float(-box.x0), float(-box.y0)));
        const int w = box.x1 - box.x0;
        const int h = box.y1 - box.y0;
        pixmap = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), fz_make_irect(0, 0, w, h), nullptr, 0);
        fz_clear_pixmap_with_value(ctx, pixmap, 0xff);
        const int rows = band_rows > 0 ? band_rows : h;
        for (int y = 0; y < h; y += rows) {
            const fz_irect band = fz_make_irect(0, y, w, std::min(h, y + rows));
            dev = fz_new_draw_device_with_bbox(ctx, fz_identity, pixmap, &band);
            if (pdf_page* pdf = pdf_page_from_fz_page(ctx, page))
                pdf_run_page_with_usage(ctx, pdf, dev, ctm, usage, nullptr);
            else
                fz_run_page(ctx, page, dev, ctm, nullptr);
            fz_close_device(ctx, dev);
            fz_drop_device(ctx, dev);
            dev = nullptr;
        }
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx)
    {
        qWarning("mupdf_render: %s", fz_caught_message(ctx));
        fz_drop_pixmap(ctx, pixmap);
        fz_drop_document(ctx, doc);
        return QImage();
    }
    QImage image = to_qimage(ctx, pixmap);
    fz_drop_pixmap(ctx, pixmap);
    fz_drop_document(ctx, doc);
    return image;
}

QImage print_on_label_paper(const QString& source, int dpi)
{
    const QString output =
        source + QStringLiteral("-printed-") + QString::number(dpi) + QStringLiteral(".pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(output);
    printer.setResolution(dpi);
    printer.setPageLayout(QPageLayout(QPageSize(QSizeF(4, 6), QPageSize::Inch), QPageLayout::Portrait,
                                      QMarginsF(), QPageLayout::Millimeter));
    printer.setFullPage(false);
    print_pdf_on_printer(printer, source, 1, nullptr);
    const QList<ReadbackPage> pages = read_placed_images(output);
    if (pages.size() != 1)
        return QImage();
    const DevicePage device = assemble_device_page(pages[0], dpi);
    if (!device.problem.isEmpty()) {
        qWarning("%s", qPrintable(device.problem));
        return QImage();
    }
    QImage paper(4 * dpi, 6 * dpi, QImage::Format_RGB888);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(device.position, device.image);
    return paper;
}

} // namespace quillet::test
