#include "printing/background_render.h"

#include "app/failure.h"
#include "printing/band_output.h"
#include "printing/band_pipeline.h"
#include "printing/page_placement.h"
#include "printing/page_rasteriser.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <exception>
#include <system_error>
#include <thread>

namespace quillet {

namespace {

// Wakes loop from any thread. A quit posted before exec() starts is still delivered by it: the call
// waits in the queue, so a wake-up between a check and the wait is never lost.
void wake(QEventLoop& loop)
{
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
}

} // namespace

void send_page_processing_events(const RasterPage& page, const PagePlacement& placement, BandOutput& output,
                                 BandBuffers& buffers, std::vector<SentBand>* keep, Ink ink)
{
    QEventLoop loop; // outlives the pipeline, whose workers wake it
    BandPipeline pipeline(
        page,
        RenderGeometry{placement.zoom_x, placement.zoom_y, placement.quarter_turns, ink, placement.area},
        default_band_layout(), buffers, [&loop] { wake(loop); });
    if (keep)
        keep->clear();
    qsizetype kept_bytes = 0;
    while (pipeline.more()) {
        if (!pipeline.next_ready()) {
            loop.exec();
            continue;
        }
        PageBand band = pipeline.take_next();
        for (const BandTile& tile : band.tiles) {
            const QPoint at = placement.position + QPoint(tile.x, band.top + tile.y);
            output.put(tile.image, at);
            if (!keep)
                continue;
            kept_bytes += tile.image.sizeInBytes();
            if (kept_bytes <= BAND_MEMORY_BUDGET) {
                keep->push_back({tile.image, at}); // the tile owns its pixels
            } else {
                keep->clear();
                keep = nullptr;
            }
        }
        pipeline.recycle(std::move(band));
        QCoreApplication::processEvents();
    }
}

void render_page_processing_events(const RasterPage& page, const RenderGeometry& geometry, QImage& image)
{
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread render;
    try {
        render = std::thread([&] {
            try {
                render_page_into(page, geometry, image, default_band_layout());
            } catch (...) {
                failure = std::current_exception();
            }
            wake(loop);
        });
    } catch (const std::system_error&) {
        throw Failure(NOT_ENOUGH_MEMORY_TEXT);
    }
    loop.exec();
    render.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace quillet
