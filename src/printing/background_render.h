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

// render_page_into for page at geometry in one image, run on a thread of its own while this thread
// keeps processing its events. The page and the image belong to the render until it returns.
void render_page_processing_events(const RasterPage& page, const RenderGeometry& geometry, QImage& image);

} // namespace quillet
