#include "printing/background_render.h"

#include "app/failure.h"
#include "printing/band_output.h"
#include "printing/band_pipeline.h"
#include "printing/page_placement.h"
#include "printing/page_rasteriser.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <functional>

namespace quillet {

namespace {

// Wakes loop from any thread. A quit posted before exec() starts is still delivered by it: the call
// waits in the queue, so a wake-up between a check and the wait is never lost.
void wake(QEventLoop& loop)
{
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
}

// Takes the bands of pipeline in order, waiting on loop (which the workers wake) between them, so
// that this thread processes its events while the render runs.
void take_all_processing_events(BandPipeline& pipeline, QEventLoop& loop,
                                const std::function<void(PageBand)>& take)
{
    while (pipeline.more()) {
        if (!pipeline.next_ready()) {
            loop.exec();
            continue;
        }
        take(pipeline.take_next());
        QCoreApplication::processEvents();
    }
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
    take_all_processing_events(pipeline, loop, [&](PageBand band) {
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
    });
}

QImage _render_page_to_qimage(const RasterPage& page, const RenderGeometry& geometry)
{
    QImage image;
    QEventLoop loop; // outlives the pipeline, whose workers wake it
    BandPipeline pipeline(page, geometry, default_band_layout(), image, [&loop] { wake(loop); });
    take_all_processing_events(pipeline, loop, [](PageBand) {});
    return image;
}

QImage _render_page_to_qimage(const RasterPage& page, int dpi)
{
    return _render_page_to_qimage(page, RenderGeometry::at_dpi(dpi));
}

} // namespace quillet
