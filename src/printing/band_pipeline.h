#pragma once

#include "printing/band_tiles.h"
#include "printing/page_rasteriser.h"

#include <QImage>

#include <functional>
#include <memory>
#include <vector>

namespace quillet {

// One band of a page render, reduced in tiles, each at the smallest depth that holds it
// (band_tiles.h); with Ink::crisp all of it at 1 bit.
struct PageBand {
    int top = 0; // its first row in the page render
    std::vector<BandTile> tiles;
    int buffer = -1;
};

// How many bytes of band buffers a page may have in flight (being rendered, or rendered and not
// yet sent). At 1200 dpi an A4 band of 256 rows takes 10 MB, so three are in flight there; at
// 203 dpi eighteen; never fewer than one.
inline constexpr qsizetype BAND_MEMORY_BUDGET = qsizetype(32) << 20;

// The band buffers of a job, kept from page to page: pages of one size then draw into the same
// memory, rather than asking the system for fresh memory each page. They are made on the thread
// that starts each page, so that no worker's heap holds on to them.
class BandBuffers {
public:
    explicit BandBuffers(qsizetype budget = BAND_MEMORY_BUDGET) : budget_(budget) {}

private:
    friend class BandPipeline;
    // Buffers of at least bytes each, as many as the budget holds up to wanted, and at least one;
    // fewer when memory runs out. Throws Failure (NOT_ENOUGH_MEMORY_TEXT) when there is none.
    int reserve(int wanted, qsizetype bytes);
    uchar* buffer(int index) const { return buffers_[size_t(index)].get(); }

    qsizetype budget_;
    qsizetype bytes_ = 0;
    std::vector<std::unique_ptr<uchar[]>> buffers_;
};

// Renders one page band by band on worker threads and hands the bands out in page order, each
// reduced in place, so that no whole page image ever exists: the memory a page takes is the
// display list and the bands in flight, whatever the resolution. Workers take bands in order
// while a buffer is free, so the budget holds on any number of cores; the pixels depend on the
// band height only, never on the number of threads.
class BandPipeline {
public:
    // Starts at once: a lead thread records page at geometry (pixels of the size page gives it),
    // then it and its helpers render, into buffers. ready is called on a worker thread whenever a
    // band is done or has failed; it and buffers must outlive the pipeline.
    BandPipeline(const RasterPage& page, const RenderGeometry& geometry, const BandLayout& layout,
                 BandBuffers& buffers, std::function<void()> ready);
    // The same render into one image of the page: whole is made the render's size in
    // Format_RGB32, or Format_Grayscale8 for the grey and crisp inks (kept, and drawn over, when it
    // already is: a job of equal pages then touches fresh memory once; otherwise released before
    // the new one is made) and every band is drawn straight into its rows, on as many threads as
    // the layout gives, not reduced. The bands handed out are views of those rows; whole belongs to
    // the pipeline until the last is taken.
    BandPipeline(const RasterPage& page, const RenderGeometry& geometry, const BandLayout& layout,
                 QImage& whole, std::function<void()> ready);
    // Stops the workers (bands begun are finished) and waits for them.
    ~BandPipeline();
    BandPipeline(const BandPipeline&) = delete;
    BandPipeline& operator=(const BandPipeline&) = delete;

    // Bands not yet taken.
    bool more() const;
    // Whether the next band in order is done (rendered, or failed).
    bool next_ready() const;
    // The next band in order, waiting for it when it is not done. Throws its failure: the first
    // failing band ends the page, and the bands before it have all been handed out first.
    PageBand take_next();
    // Gives a band's buffer back once the band has been sent.
    void recycle(PageBand band);

private:
    struct State;
    void start(const RenderGeometry& geometry, std::function<void()> ready);
    std::unique_ptr<State> state_;
};

// The page at geometry in image, by a BandPipeline into the whole image, on the calling thread and
// layout.threads - 1 more. The pixels depend on the band height, never on the number of threads.
// Throws the first failing band's Failure.
void render_page_into(const RasterPage& page, const RenderGeometry& geometry, QImage& image,
                      const BandLayout& layout);
// At dpi / 72 on both axes, on every core (the layout given, or default_band_layout()).
void render_page_into(const RasterPage& page, int dpi, QImage& image);
void render_page_into(const RasterPage& page, int dpi, QImage& image, const BandLayout& layout);

} // namespace quillet
