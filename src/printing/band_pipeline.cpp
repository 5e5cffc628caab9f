#include "printing/band_pipeline.h"

#include "app/failure.h"
#include "printing/band_tiles.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace quillet {

namespace {

// MuPDF's memory that the bands of a page may take at once, beyond the display list: the edge
// rasteriser stores every edge that crosses a band, so a band of a path of a million segments alone
// takes hundreds of megabytes, and one band per core multiplies that.
constexpr qint64 BAND_RENDER_BUDGET = qint64(256) << 20;
// A recording larger than this may make such bands: its first band renders alone, to measure one.
constexpr qint64 HEAVY_RECORDING_BYTES = qint64(4) << 20;

// How many bands may render at once when one takes peak bytes: as many as BAND_RENDER_BUDGET holds,
// and two when one alone needs more than half of it (MuPDF's own tool, drawing one band at a time,
// then needs that much itself).
int bands_at_once(qint64 peak, int threads)
{
    if (peak <= 0)
        return threads;
    return int(std::clamp<qint64>(std::max(BAND_RENDER_BUDGET, 2 * peak) / peak, 1, threads));
}

} // namespace

struct BandPipeline::State {
    const RasterPage& page;
    RenderGeometry geometry;
    int width = 0;
    int height = 0;
    int band_rows = 1;
    int bands = 0;
    qsizetype stride = 0;
    int threads = 1;
    std::function<void()> ready;

    struct Slot {
        bool done = false;
        std::vector<BandTile> tiles;
        int buffer = -1;
        std::optional<Failure> failure;
    };

    std::mutex mutex;
    std::condition_variable changed; // a band done, a buffer back, or the end
    int next = 0;                    // the next band a worker takes
    int rendering = 0;               // bands being rendered
    int at_once = 1;                 // how many may be
    qint64 band_peak = 0;            // the most MuPDF memory one band has taken
    int taken = 0;                   // the next band handed out
    bool stop = false;
    std::vector<Slot> slots;
    BandBuffers* buffers = nullptr; // one for each band that may be in flight
    uchar* whole = nullptr;         // or the rows of one image of the page
    std::vector<int> free_buffers;
    std::thread lead;

    explicit State(const RasterPage& p) : page(p) {}

    // Ends the page at band index with failure. No band after it is begun, and its buffer goes back
    // at once: nobody will recycle a failed band.
    void fail(int index, const Failure& failure, int buffer)
    {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            Slot& slot = slots[size_t(index)];
            slot.done = true;
            slot.failure = failure;
            next = bands;
            if (buffer >= 0)
                free_buffers.push_back(buffer);
        }
        changed.notify_all();
        ready();
    }

    void work(BandRenderer& renderer)
    {
        for (;;) {
            int index = 0;
            int buffer = -1;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] {
                    return stop || next >= bands || ((whole || !free_buffers.empty()) && rendering < at_once);
                });
                if (stop || next >= bands)
                    return;
                index = next++;
                ++rendering;
                if (!whole) {
                    buffer = free_buffers.back();
                    free_buffers.pop_back();
                }
            }
            const int top = index * band_rows;
            const int rows = std::min(band_rows, height - top);
            uchar* bits = whole ? whole + top * stride : buffers->buffer(buffer);

            // The whole image is the render itself; bands are cut into tiles at their depths.
            std::vector<BandTile> tiles;
            reset_mupdf_thread_peak();
            const qint64 before = mupdf_thread_bytes();
            std::optional<Failure> failure = failure_of([&] {
                renderer.render(top, rows, bits, stride);
                if (!whole)
                    tiles = reduce_band_to_tiles(bits, width, rows, stride,
                                                 geometry.ink == Ink::colour ? BandPixels::bgra
                                                                             : BandPixels::grey);
            });
            if (!failure && !whole && tiles.empty())
                failure = Failure(NOT_ENOUGH_MEMORY_TEXT, Failure::Kind::out_of_memory);
            if (failure) {
                fail(index, *failure, buffer);
                return;
            }
            {
                const std::lock_guard<std::mutex> guard(mutex);
                --rendering;
                band_peak = std::max(band_peak, mupdf_thread_peak() - before);
                at_once = bands_at_once(band_peak, threads);
                Slot& slot = slots[size_t(index)];
                slot.tiles = std::move(tiles);
                slot.buffer = buffer;
                slot.done = true;
            }
            changed.notify_all();
            ready();
        }
    }

    // The lead thread: records the page on the document's context, then renders with helpers.
    void run()
    {
        std::unique_ptr<PageRecording> recording;
        std::vector<std::unique_ptr<BandRenderer>> renderers; // they draw from recording
        std::vector<std::thread> helpers;
        const qint64 before = mupdf_thread_bytes();
        const std::optional<Failure> failure = failure_of([&] {
            recording = std::make_unique<PageRecording>(page, geometry);
            renderers = recording->renderers(threads);
            helpers.reserve(renderers.size());
        });
        if (failure) {
            fail(0, *failure, -1);
            return;
        }
        {
            const std::lock_guard<std::mutex> guard(mutex);
            at_once = mupdf_thread_bytes() - before > HEAVY_RECORDING_BYTES ? 1 : threads;
        }
        for (size_t t = 1; t < renderers.size(); ++t) {
            try {
                helpers.emplace_back([this, r = renderers[t].get()] { work(*r); });
            } catch (const std::system_error&) {
                break; // the system has no thread to spare: fewer threads share the bands
            }
        }
        work(*renderers[0]);
        for (std::thread& helper : helpers)
            helper.join();
    }
};

int BandBuffers::reserve(int wanted, qsizetype bytes)
{
    if (bytes > bytes_) {
        buffers_.clear();
        bytes_ = bytes;
    }
    // Counted in the buffers' own size, which a larger page before may have set.
    const int count = int(std::clamp<qsizetype>(budget_ / bytes_, 1, std::max(1, wanted)));
    while (int(buffers_.size()) < count) {
        std::unique_ptr<uchar[]> buffer(new (std::nothrow) uchar[size_t(bytes_)]);
        if (!buffer)
            break;
        buffers_.push_back(std::move(buffer));
    }
    if (buffers_.empty())
        throw Failure(NOT_ENOUGH_MEMORY_TEXT, Failure::Kind::out_of_memory);
    return std::min(count, int(buffers_.size()));
}

BandPipeline::BandPipeline(const RasterPage& page, const RenderGeometry& geometry, const BandLayout& layout,
                           BandBuffers& buffers, std::function<void()> ready)
    : state_(std::make_unique<State>(page))
{
    State& s = *state_;
    s.buffers = &buffers;
    const QSize pixels = page.pixel_size(geometry);
    s.width = pixels.width();
    s.height = pixels.height();
    if (s.width <= 0 || s.height <= 0)
        throw Failure(PAGE_IMAGE_TEXT);
    s.band_rows = std::max(1, layout.band_rows);
    s.bands = (s.height + s.band_rows - 1) / s.band_rows;
    // Grey renders take a byte a pixel; the buffers keep the colour size, so pages of either ink
    // share them.
    s.stride = qsizetype(s.width) * (geometry.ink == Ink::colour ? 4 : 1);
    const int count = buffers.reserve(s.bands, qsizetype(s.width) * 4 * s.band_rows);
    for (int b = 0; b < count; ++b)
        s.free_buffers.push_back(b);
    s.threads = std::clamp(layout.threads, 1, count);
    start(geometry, std::move(ready));
}

BandPipeline::BandPipeline(const RasterPage& page, const RenderGeometry& geometry, const BandLayout& layout,
                           QImage& whole, std::function<void()> ready)
    : state_(std::make_unique<State>(page))
{
    State& s = *state_;
    const QSize pixels = page.pixel_size(geometry);
    s.width = pixels.width();
    s.height = pixels.height();
    if (s.width <= 0 || s.height <= 0)
        throw Failure(PAGE_IMAGE_TEXT);
    // Grey and crisp renders are a byte a pixel.
    const QImage::Format format =
        geometry.ink == Ink::colour ? QImage::Format_RGB32 : QImage::Format_Grayscale8;
    if (whole.size() != pixels || whole.format() != format) {
        whole = QImage();
        whole = QImage(pixels, format);
        if (whole.isNull())
            throw Failure(NOT_ENOUGH_MEMORY_TEXT, Failure::Kind::out_of_memory);
    }
    // MuPDF draws into the image's own buffer, so no pixmap has to be copied: at printer
    // resolutions that halves the memory a page needs and saves the copy. bits() detaches, so an
    // image still shared with a paint engine is copied rather than overwritten, and it renews the
    // image's cache key, so an engine that caches images by key never mistakes it for the last page.
    s.whole = whole.bits();
    s.stride = whole.bytesPerLine();
    s.band_rows = std::max(1, layout.band_rows);
    s.bands = (s.height + s.band_rows - 1) / s.band_rows;
    s.threads = std::clamp(layout.threads, 1, s.bands);
    start(geometry, std::move(ready));
}

void BandPipeline::start(const RenderGeometry& geometry, std::function<void()> ready)
{
    State& s = *state_;
    s.geometry = geometry;
    s.ready = std::move(ready);
    s.slots.resize(size_t(s.bands));
    try {
        s.lead = std::thread([&s] { s.run(); });
    } catch (const std::system_error&) {
        throw Failure(NOT_ENOUGH_MEMORY_TEXT, Failure::Kind::out_of_memory);
    }
}

BandPipeline::~BandPipeline()
{
    {
        const std::lock_guard<std::mutex> guard(state_->mutex);
        state_->stop = true;
    }
    // Wakes workers waiting for a buffer so that they see stop; the lead joins its helpers, so
    // joining the lead waits for them all.
    state_->changed.notify_all();
    state_->lead.join();
}

bool BandPipeline::more() const
{
    const std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->taken < state_->bands;
}

bool BandPipeline::next_ready() const
{
    const std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->taken < state_->bands && state_->slots[size_t(state_->taken)].done;
}

PageBand BandPipeline::take_next()
{
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.taken >= s.bands)
        throw Failure(PAGE_IMAGE_TEXT);
    s.changed.wait(lock, [&] { return s.slots[size_t(s.taken)].done; });
    State::Slot& slot = s.slots[size_t(s.taken)];
    const int index = s.taken++;
    if (slot.failure)
        throw *slot.failure;
    PageBand band{index * s.band_rows, std::move(slot.tiles), slot.buffer};
    slot.tiles.clear();
    return band;
}

void BandPipeline::recycle(PageBand band)
{
    band.tiles.clear();
    {
        const std::lock_guard<std::mutex> guard(state_->mutex);
        if (band.buffer >= 0)
            state_->free_buffers.push_back(band.buffer);
    }
    state_->changed.notify_all();
}

void render_page_into(const RasterPage& page, const RenderGeometry& geometry, QImage& image,
                      const BandLayout& layout)
{
    BandPipeline pipeline(page, geometry, layout.band_rows > 0 ? layout : default_band_layout(), image,
                          [] {});
    while (pipeline.more())
        pipeline.take_next();
}

void render_page_into(const RasterPage& page, int dpi, QImage& image)
{
    render_page_into(page, RenderGeometry::at_dpi(dpi), image, default_band_layout());
}

void render_page_into(const RasterPage& page, int dpi, QImage& image, const BandLayout& layout)
{
    render_page_into(page, RenderGeometry::at_dpi(dpi), image, layout);
}

} // namespace quillet
