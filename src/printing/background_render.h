#pragma once

#include <QImage>
#include <QPoint>

#include <vector>

namespace quillet {

class BandBuffers;
class BandOutput;
class RasterPage;
struct PagePlacement;
struct RenderGeometry;
enum class Ink;

// A band as it went to the device, kept to be sent again.
struct SentBand {
    QImage image;
    QPoint at;
};

// Renders page as placed for ink, band by band on worker threads into buffers, and puts each band on
// output here, in page order, as soon as it is ready, while this (GUI) thread keeps processing its
// events in between, so that the progress dialog repaints and the system never takes the program
// for frozen during a render of seconds. With keep, copies of the bands are kept there for sending
// the page again, unless they come to more than BAND_MEMORY_BUDGET (keep is then left empty).
// Throws the render's or the output's Failure; the bands before a failing one have been put by
// then. The page belongs to the render meanwhile: the caller touches it only once this returns.
void send_page_processing_events(const RasterPage& page, const PagePlacement& placement, BandOutput& output,
                                 BandBuffers& buffers, std::vector<SentBand>* keep, Ink ink);

// The page at geometry as one opaque image that owns its pixels (Format_RGB32: the one format Qt's
// Windows print engine draws without first copying the whole image into it), rendered by the band
// pipeline straight into the image while this thread keeps processing its events. The page belongs
// to the render until it returns. Throws the first failing band's Failure.
QImage _render_page_to_qimage(const RasterPage& page, const RenderGeometry& geometry);
// At dpi / 72 on both axes.
QImage _render_page_to_qimage(const RasterPage& page, int dpi);

} // namespace quillet
