#pragma once

#include "printing/page_rasteriser.h"

#include <QImage>

namespace quillet {

// render_page_into for page index of document, run on a thread of its own while the calling (GUI)
// thread keeps processing its events, so that the progress dialog repaints and the system never
// takes the program for frozen during a render of seconds. Returns once the page is drawn, and
// throws the render's own Failure. The document and the image belong to the render meanwhile: the
// caller touches neither until it returns.
void render_page_processing_events(const RasterDocument& document, int index, int dpi, QImage& image,
                                   PageTurn turn = PageTurn::upright);

} // namespace quillet
