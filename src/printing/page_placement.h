#pragma once

#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QSizeF>

class QPrinter;

namespace quillet {

// Pages are never rendered below this: thermal label printers print 203 dots per inch, and at it
// and above every printer dot comes from MuPDF's own vector rendering.
inline constexpr int MIN_RENDER_DPI = 203;

// A printer's pixels: its resolution on each axis, and its printable rectangle in device pixels
// counted from the paper's top-left corner, exact (not rounded to whole pixels).
struct DeviceGrid {
    int dpi_x = 0;
    int dpi_y = 0;
    QRectF printable;
};

// The grid printer paints on: on Qt's Windows engine the driver's own horizontal and vertical
// resolutions (which may differ), elsewhere (PDF output, CUPS) the printer's resolution on both
// axes. The printable rectangle is the page layout's paintable rectangle, or the whole paper when
// that is empty.
DeviceGrid device_grid(const QPrinter& printer);

// A printer's paper in points and the grid its pages render on (MIN_RENDER_DPI below it): what
// the print dialog's preview places sheets on.
struct PreviewPaper {
    QSizeF paper_pt;
    DeviceGrid grid;
    // As the job asks the printer (unknown counts as colour): without colour it renders in grey.
    bool printer_has_colour = true;
};

// printer's printable rectangle on a grid of dpi_x by dpi_y dots an inch.
DeviceGrid layout_grid(const QPrinter& printer, int dpi_x, int dpi_y);

// True when pages can be rendered on the printer's own grid: both resolutions at least
// MIN_RENDER_DPI. A coarser device gets pages rendered at MIN_RENDER_DPI and scaled down.
bool renders_on_device_grid(const DeviceGrid& grid);

// How one page is rendered and where its pixels go.
struct PagePlacement {
    // Pixels per point on each axis: the grid's resolution / 72 times the shrink factor.
    double zoom_x = 1;
    double zoom_y = 1;
    int quarter_turns = 0; // clockwise, rendered by MuPDF's matrix
    double shrink = 1;     // 1 when the page fits the printable rectangle
    QSize pixels;          // the render's size, in device pixels
    QPoint position;       // where its top-left pixel lies, in device pixels from the paper's corner
    QRectF area;           // the part of the page it renders (RenderGeometry::area); empty: all of it
};

// Places a page of page_pt points (its own size, before turning), turned quarter_turns clockwise,
// on grid. A page that fits the printable rectangle keeps its true size; a larger one is shrunk by
// one factor on both axes until it fits. Either way it is centred on the printable rectangle and
// rendered at exactly the size it prints at, so that it reaches the device 1:1 at a whole device
// pixel, within one device pixel of the exact rectangle. A page that overhangs the printable
// rectangle by less than one device pixel on each side counts as fitting (an A4 page on the whole
// points of a driver's A4 paper, a 100 x 150 mm label on 100 x 150 mm stock): shrinking it would
// resample every dot for the sake of at most one, which is clipped instead.
PagePlacement place_page(const DeviceGrid& grid, QSizeF page_pt, int quarter_turns = 0);

// The placement the print job uses: place_page upright, or with rotate_to_fit turned a quarter turn
// clockwise when the page does not fit upright and prints at a larger scale turned (a 6 x 4 in
// label on 4 x 6 in stock: 67 % upright, 100 % turned). Every other page stays as it is.
PagePlacement place_page_for_job(const DeviceGrid& grid, QSizeF page_pt, bool rotate_to_fit);

// The pixel size of a render of size_pt points at zoom_x, zoom_y pixels a point, rounded outwards
// as MuPDF rounds a page's box (in its float arithmetic), so that it matches MuPDF's own render.
QSize render_pixels(QSizeF size_pt, double zoom_x, double zoom_y);

} // namespace quillet
