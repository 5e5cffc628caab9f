#include "printing/page_placement.h"

#include <QPageLayout>
#include <QPaintEngine>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace quillet {

DeviceGrid device_grid(const QPrinter& printer)
{
    // Qt's Windows engine counts the painter in resolution() and stretches x by LOGPIXELSX /
    // LOGPIXELSY; the physical resolutions are the driver's own. Qt's PDF engines report a fixed
    // 1200 there whatever they draw at, and their device is the resolution itself.
    const QPaintEngine* engine = printer.paintEngine();
    if (engine && engine->type() == QPaintEngine::Windows)
        return layout_grid(printer, printer.physicalDpiX(), printer.physicalDpiY());
    return layout_grid(printer, printer.resolution(), printer.resolution());
}

DeviceGrid layout_grid(const QPrinter& printer, int dpi_x, int dpi_y)
{
    DeviceGrid grid;
    grid.dpi_x = dpi_x;
    grid.dpi_y = dpi_y;
    // In points, as the layout holds the paper, so that both axes convert exactly with their own dpi.
    const QPageLayout layout = printer.pageLayout();
    QRectF area = layout.paintRect(QPageLayout::Point);
    if (area.width() <= 0 || area.height() <= 0)
        area = layout.fullRect(QPageLayout::Point);
    const double kx = grid.dpi_x / 72.0;
    const double ky = grid.dpi_y / 72.0;
    grid.printable = QRectF(area.x() * kx, area.y() * ky, area.width() * kx, area.height() * ky);
    return grid;
}

bool renders_on_device_grid(const DeviceGrid& grid)
{
    return grid.dpi_x >= MIN_RENDER_DPI && grid.dpi_y >= MIN_RENDER_DPI;
}

QSize render_pixels(QSizeF size_pt, double zoom_x, double zoom_y)
{
    // fz_round_rect on a box from 0 to size * zoom, computed in float as fz_transform_rect does.
    const auto extent = [](double length, double zoom) {
        return int(std::ceil(float(length) * float(zoom) - 0.001f));
    };
    return QSize(std::max(0, extent(size_pt.width(), zoom_x)), std::max(0, extent(size_pt.height(), zoom_y)));
}

PagePlacement place_page(const DeviceGrid& grid, QSizeF page_pt, int quarter_turns)
{
    PagePlacement placement;
    placement.quarter_turns = ((quarter_turns % 4) + 4) % 4;
    const QSizeF turned_pt = placement.quarter_turns % 2 ? page_pt.transposed() : page_pt;
    const QRectF& area = grid.printable;

    // The page's exact size on the device, before any rounding.
    const double kx = grid.dpi_x / 72.0;
    const double ky = grid.dpi_y / 72.0;
    const double exact_w = turned_pt.width() * kx;
    const double exact_h = turned_pt.height() * ky;
    const bool fits = exact_w - area.width() < 2.0 && exact_h - area.height() < 2.0;
    placement.shrink = fits ? 1.0 : std::min(area.width() / exact_w, area.height() / exact_h);
    placement.zoom_x = kx * placement.shrink;
    placement.zoom_y = ky * placement.shrink;
    placement.pixels = render_pixels(turned_pt, placement.zoom_x, placement.zoom_y);

    // The pixels are centred on the printable rectangle's centre, which the exact rectangle shares,
    // then moved onto a whole pixel: each edge lands within one device pixel of the exact one.
    const QPointF centre = area.center();
    placement.position = QPoint(int(std::floor(centre.x() - placement.pixels.width() / 2.0 + 0.5)),
                                int(std::floor(centre.y() - placement.pixels.height() / 2.0 + 0.5)));
    return placement;
}

PagePlacement place_page_for_job(const DeviceGrid& grid, QSizeF page_pt, bool rotate_to_fit)
{
    const PagePlacement upright = place_page(grid, page_pt, 0);
    if (!rotate_to_fit || upright.shrink >= 1.0)
        return upright;
    const PagePlacement turned = place_page(grid, page_pt, 1);
    return turned.shrink > upright.shrink ? turned : upright;
}

} // namespace quillet
