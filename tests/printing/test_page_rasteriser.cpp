// The rasteriser on its own: its pixels against MuPDF's plain render of the page with the same edge
// settings and bands, however many threads share the bands out and however few bands may be in
// flight; and each band reduced to the smallest depth that holds its pixels exactly.
#include "fixtures.h"
#include "pdf_readback.h"
#include "printing_fixtures.h"
#include "test_env.h"

#include "printing/band_depth.h"
#include "printing/band_pipeline.h"
#include "printing/band_tiles.h"
#include "printing/page_rasteriser.h"

#include <QPainter>
#include <QPdfWriter>

#include <QtTest>

using namespace quillet;
using namespace quillet::test;

namespace {

// The first pixel where two images differ, for a readable failure; empty when they are equal.
QString first_difference(const QImage& a, const QImage& b)
{
    // The sizes are compared first because the loops below run over a's size and read b at the
    // same places: a smaller b would be read outside its bounds.
    if (a.size() != b.size())
        return QStringLiteral("size %1 x %2 against %3 x %4")
            .arg(a.width())
            .arg(a.height())
            .arg(b.width())
            .arg(b.height());
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // pixel() gives a QRgb whatever the image's format, so images of different formats can
            // be compared by value. The message prints both in hexadecimal as alpha, red, green,
            // blue: ff000000 is opaque black.
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("pixel (%1, %2): %3 against %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(b.pixel(x, y), 8, 16);
        }
    }
    return QString();
}

// One A5 page of three depths from top to bottom: a colour block, grey blocks, then black text and
// lines on white, so that its bands come out in colour, grey and 1 bit.
QString write_three_depth_page(const QString& path)
{
    QPdfWriter writer(path);
    // At 72 dpi one painter unit is one point, and without margins the origin is the corner of the
    // paper, so the coordinates below are points on an A5 page of about 420 x 595.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setPageMargins(QMarginsF());
    QPainter painter(&writer);
    // The blocks lie far enough apart for bands to fall wholly within one depth: a band of 64 rows
    // at 203 dpi is 64 * 72 / 203, about 23 pt, while the colour ends at y = 110 and the grey
    // starts at 200. Moving them closer could take away a depth that the pipeline test expects to
    // meet.
    painter.fillRect(QRectF(40, 10, 200, 100), QColor(30, 120, 200));
    painter.fillRect(QRectF(40, 200, 200, 60), QColor(128, 128, 128));
    painter.fillRect(QRectF(260, 220, 100, 40), QColor(40, 40, 40));
    painter.setPen(QPen(Qt::black, 1.5));
    painter.drawLine(QPointF(20, 400), QPointF(400, 560));
    QFont font = painter.font();
    font.setPointSizeF(24);
    painter.setFont(font);
    painter.drawText(QRectF(20, 450, 380, 100), Qt::AlignCenter, QStringLiteral("Etiqueta 42"));
    painter.end();
    return path;
}

} // namespace

// Qt Test runs each test slot once for every row its _data slot adds. The rows run one after
// another, so they can write their source PDF to the same path under dir_.
class PageRasteriserTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { dir_ = make_temp_dir(); }
    void bands_on_any_threads_give_the_plain_render_data();
    void bands_on_any_threads_give_the_plain_render();
    void bands_reduce_to_the_smallest_exact_depth_data();
    void bands_reduce_to_the_smallest_exact_depth();
    void tiles_find_one_odd_pixel_anywhere_data();
    void tiles_find_one_odd_pixel_anywhere();
    void pipeline_hands_out_the_plain_render_on_any_threads_and_budget_data();
    void pipeline_hands_out_the_plain_render_on_any_threads_and_budget();

private:
    QString dir_;
};

void PageRasteriserTest::bands_on_any_threads_give_the_plain_render_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("band_rows");
    QTest::addColumn<int>("dpi");
    // The page's frame, diagonal and page number cross many band boundaries.
    QTest::newRow("one band, one thread") << 1 << 100000 << 203;
    // An A5 page is about 1678 pixels high at 203 dpi, so 7 rows a band makes some 240 bands,
    // 100000 rows makes a single one, and the 500 rows below make 4 for 16 threads.
    QTest::newRow("bands of 7 rows on one thread") << 1 << 7 << 203;
    QTest::newRow("bands of 7 rows on 3 threads") << 3 << 7 << 203;
    QTest::newRow("bands of 64 rows on 8 threads") << 8 << 64 << 300;
    QTest::newRow("more threads than bands") << 16 << 500 << 203;
    // Zero threads selects the overload without a layout. The band height given here then serves
    // only the reference render, which has to be cut at the same rows as the job's own layout.
    QTest::newRow("the job's own layout") << 0 << PRINT_BAND_ROWS << 300;
}

void PageRasteriserTest::bands_on_any_threads_give_the_plain_render()
{
    QFETCH(int, threads);
    QFETCH(int, band_rows);
    QFETCH(int, dpi);
    const QString source = make_pdf(dir_ + QStringLiteral("/bands.pdf"), {a5_pt()});
    RasterDocument document(source);
    QImage image;
    if (threads == 0)
        render_page_into(document.load_page(0), dpi, image);
    else
        render_page_into(document.load_page(0), dpi, image, BandLayout{threads, band_rows});
    // Checked before the conversion below, which would hide any other format.
    QCOMPARE(image.format(), QImage::Format_RGB32);
    const QImage reference = mupdf_render(source, 0, dpi, Edges::print, band_rows);
    const QString difference = first_difference(image.convertToFormat(QImage::Format_RGB888), reference);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void PageRasteriserTest::bands_reduce_to_the_smallest_exact_depth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<QRgb>>("colours"); // repeated along each row, shifted by one each row
    QTest::addColumn<int>("format");

    using C = QList<QRgb>;
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    // With a width of 1 the shift by one colour a row is what brings in both colours: the rows go
    // black, white, black, white, black.
    QTest::newRow("black and white, 1 px wide") << 1 << C{black, white} << int(QImage::Format_Mono);
    QTest::newRow("black and white, 9 px: a partial byte")
        << 9 << C{white, black, black} << int(QImage::Format_Mono);
    // 33 pixels of 1 bit need 5 bytes, which the alignment to 4 bytes makes 8.
    QTest::newRow("all white, 33 px: a partial word") << 33 << C{white} << int(QImage::Format_Mono);
    // Level 1 is the closest grey to black: a test by threshold instead of by exact value would
    // take it for black and lose it.
    QTest::newRow("one grey level among black and white")
        << 7 << C{black, white, qRgb(1, 1, 1)} << int(QImage::Format_Grayscale8);
    // Blue differs from red and green by a single step, which one grey level a pixel cannot hold.
    QTest::newRow("near-grey is colour") << 5 << C{qRgb(200, 200, 201), white} << int(QImage::Format_BGR888);
    QTest::newRow("colour, 3 px: rows padded to 4 bytes")
        << 3 << C{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), black} << int(QImage::Format_BGR888);
}

void PageRasteriserTest::bands_reduce_to_the_smallest_exact_depth()
{
    QFETCH(int, width);
    QFETCH(QList<QRgb>, colours);
    QFETCH(int, format);
    const int height = 5;
    QImage original(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            original.setPixel(x, y, colours[(x + y) % colours.size()]);
    }
    // In place over a copy of the rows, packed as the render leaves them.
    std::vector<uchar> bits(size_t(original.sizeInBytes()));
    // The reduction overwrites these rows, so it works on a copy and the original stays intact for
    // the comparison at the end.
    std::copy_n(original.constBits(), bits.size(), bits.begin());
    const QImage reduced = reduce_band_in_place(bits.data(), width, height, original.bytesPerLine());
    QCOMPARE(int(reduced.format()), format);
    QCOMPARE(reduced.size(), original.size());
    // The reduced image uses the caller's memory instead of its own, so bits has to outlive it.
    QCOMPARE(reduced.constBits(), bits.data());
    QCOMPARE(reduced.bytesPerLine() % 4, 0);
    // The order of the table gives the bits their meaning: 0 is black and 1 is white.
    if (format == QImage::Format_Mono)
        QCOMPARE(reduced.colorTable(), (QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}));
    QCOMPARE(reduced.convertToFormat(QImage::Format_RGB32), original);
}

void PageRasteriserTest::tiles_find_one_odd_pixel_anywhere_data()
{
    QTest::addColumn<bool>("grey");
    QTest::addColumn<quint32>("odd"); // the pixel as it lies in memory: a level, or BGRA
    QTest::addColumn<int>("format");  // of the tile holding it; all others are black and white

    // The values are written as 0xAARRGGBB; on a little-endian machine the lowest byte comes first
    // in memory, so 0xff0000ff lies there as blue 255, green 0, red 0, alpha 255.
    QTest::newRow("BGRA: pure blue is colour") << false << quint32(0xff0000ffu) << int(QImage::Format_BGR888);
    QTest::newRow("BGRA: pure red is colour") << false << quint32(0xffff0000u) << int(QImage::Format_BGR888);
    QTest::newRow("BGRA: white but one bit is colour")
        << false << quint32(0xfffffffeu) << int(QImage::Format_BGR888);
    QTest::newRow("BGRA: a level of grey") << false << quint32(0xff010101u) << int(QImage::Format_Grayscale8);
    // Only the three colour bytes may count: a test of the whole 32-bit word against opaque white
    // would miss this pixel and give its tile a greater depth.
    QTest::newRow("BGRA: white with no alpha is white")
        << false << quint32(0x00ffffffu) << int(QImage::Format_Mono);
    QTest::newRow("grey: a level next to black") << true << quint32(1) << int(QImage::Format_Grayscale8);
    QTest::newRow("grey: a level next to white") << true << quint32(254) << int(QImage::Format_Grayscale8);
}

// One pixel that is not black or white, at each column of a band wider than a tile, over a pattern
// of black and white: the word-wise tests and packing must find it at every place in a word.
void PageRasteriserTest::tiles_find_one_odd_pixel_anywhere()
{
    QFETCH(bool, grey);
    QFETCH(quint32, odd);
    QFETCH(int, format);
    // The 45 columns beyond a full tile are not a multiple of 8, so the band also ends in a partly
    // filled byte of 1-bit pixels.
    const int width = BAND_TILE_WIDTH + 45;
    const int height = 3;
    const int size = grey ? 1 : 4;
    const qsizetype stride = qsizetype(width) * size;
    // Reads the expected colour from the band's own bytes, after the reduction has run: the
    // comparison below holds only as long as the tiles are made without changing those bytes. qRgb
    // makes the colour opaque, so the white pixel without alpha is expected as plain white.
    const auto level_of = [&](const std::vector<uchar>& bits, int x, int y) {
        const uchar* p = bits.data() + y * stride + x * size;
        return grey ? QRgb(qRgb(p[0], p[0], p[0])) : QRgb(qRgb(p[2], p[1], p[0]));
    };
    for (int odd_x = 0; odd_x < width; ++odd_x) {
        std::vector<uchar> bits(size_t(stride * height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The pattern repeats every 5 columns, out of step with bytes and words: row 0
                // gives 0, 2, 4, 1, 3, so black, white, white, black, white, and row 1 starts at
                // 3. The odd pixel sits in the middle row, with pattern rows above and below it.
                const quint32 value = x == odd_x && y == 1      ? odd
                                      : (x * 7 + y * 3) % 5 < 2 ? (grey ? 0u : 0xff000000u)
                                                                : (grey ? 255u : 0xffffffffu);
                // For grey only the first byte in memory is copied, on a little-endian machine the
                // low byte that holds the level.
                std::memcpy(bits.data() + y * stride + x * size, &value, size_t(size));
            }
        }
        const std::vector<BandTile> tiles = reduce_band_to_tiles(bits.data(), width, height, stride,
                                                                 grey ? BandPixels::grey : BandPixels::bgra);
        QVERIFY(!tiles.empty());
        QImage assembled(width, height, QImage::Format_RGB32);
        // Red is not in the pattern, so a black or white place that no tile covers shows up in the
        // comparison.
        assembled.fill(Qt::red);
        for (const BandTile& tile : tiles) {
            // The odd pixel may raise the depth of the one tile that covers it, and every other
            // tile has to stay at 1 bit.
            const bool holds = tile.x <= odd_x && odd_x < tile.x + tile.image.width() && tile.y <= 1 &&
                               1 < tile.y + tile.image.height();
            QCOMPARE(int(tile.image.format()), holds ? format : int(QImage::Format_Mono));
            // The temporary painter ends with this statement, so the image is free for the next
            // tile's painter and for reading.
            QPainter(&assembled).drawImage(tile.x, tile.y, tile.image);
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (assembled.pixel(x, y) != level_of(bits, x, y))
                    QFAIL(qPrintable(QStringLiteral("odd pixel at %1: pixel %2,%3 is %4, not %5")
                                         .arg(odd_x)
                                         .arg(x)
                                         .arg(y)
                                         .arg(assembled.pixel(x, y), 8, 16)
                                         .arg(level_of(bits, x, y), 8, 16)));
            }
        }
    }
}

void PageRasteriserTest::pipeline_hands_out_the_plain_render_on_any_threads_and_budget_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("band_rows");
    QTest::addColumn<qsizetype>("budget");
    // A budget of one byte is smaller than any band, and the pipeline must still get through the
    // page instead of waiting for ever.
    QTest::newRow("one thread, one band in flight") << 1 << 64 << qsizetype(1);
    QTest::newRow("8 threads, one band in flight") << 8 << 64 << qsizetype(1);
    // The page is about 1184 pixels wide at 203 dpi, so a band of 64 rows at 4 bytes a pixel takes
    // some 303,000 bytes: three fit into these 921,600 and a fourth does not.
    QTest::newRow("8 threads, three bands in flight") << 8 << 64 << qsizetype(3 * 64 * 4 * 1200);
    QTest::newRow("the job's own layout and budget") << 0 << PRINT_BAND_ROWS << BAND_MEMORY_BUDGET;
}

void PageRasteriserTest::pipeline_hands_out_the_plain_render_on_any_threads_and_budget()
{
    QFETCH(int, threads);
    QFETCH(int, band_rows);
    QFETCH(qsizetype, budget);
    const int dpi = 203;
    const QString source = write_three_depth_page(dir_ + QStringLiteral("/depths.pdf"));
    RasterDocument document(source);
    const RasterPage page = document.load_page(0);
    const BandLayout layout = threads > 0 ? BandLayout{threads, band_rows} : default_band_layout();

    // Left unfilled: the checks on next_x, strip_top and next_top below prove that the tiles cover
    // it without a gap.
    QImage assembled(page.pixel_size(RenderGeometry::at_dpi(dpi)), QImage::Format_RGB888);
    QSet<int> formats;
    int next_top = 0;
    {
        // Declared before the pipeline that is given them, the buffers are destroyed after it.
        BandBuffers buffers(budget);
        BandPipeline pipeline(page, RenderGeometry::at_dpi(dpi), layout, buffers, [] {});
        while (pipeline.more()) {
            PageBand band = pipeline.take_next();
            // Bands must come out from top to bottom, whichever thread finishes first.
            QCOMPARE(band.top, next_top);
            QVERIFY(!band.tiles.empty());
            // Strips of tiles down the band, each side by side across the whole width, neighbours
            // of one depth joined.
            int strip_top = 0;
            int next_x = 0;
            for (const BandTile& tile : band.tiles) {
                // A full width means the previous tile closed its strip. For two strips of 32
                // rows, the first tile of the second finds next_x at the width, moves strip_top
                // from 0 to 32 and starts again at x = 0. The first tile of a band finds next_x at
                // 0 and takes neither branch, so the tile before it is never asked for.
                if (next_x == assembled.width()) {
                    strip_top += (&tile - 1)->image.height();
                    next_x = 0;
                } else if (next_x > 0) {
                    QVERIFY((&tile - 1)->image.format() != tile.image.format());
                    QCOMPARE(tile.image.height(), (&tile - 1)->image.height());
                }
                QCOMPARE(tile.y, strip_top);
                QCOMPARE(tile.x, next_x);
                next_x += tile.image.width();
                formats << int(tile.image.format());
                QPainter(&assembled).drawImage(tile.x, band.top + tile.y, tile.image);
            }
            QCOMPARE(next_x, assembled.width());
            // The loop adds a strip's height only when another strip follows, so the last one is
            // added here. This has to come before recycle, which takes the band and its tiles
            // away.
            next_top += strip_top + band.tiles.back().image.height();
            pipeline.recycle(std::move(band));
        }
    }
    QCOMPARE(next_top, assembled.height());
    // An exact match: all three depths must occur, or the page did not exercise them, and no other
    // format may.
    QCOMPARE(formats, (QSet<int>{QImage::Format_BGR888, QImage::Format_Grayscale8, QImage::Format_Mono}));
    // The band height comes from the layout in use, not from the data column, because the default
    // layout chooses its own.
    const QString difference =
        first_difference(assembled, mupdf_render(source, 0, dpi, Edges::print, layout.band_rows));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// The macro's main creates the application object before the tests run; drawing text in
// write_three_depth_page needs it for its fonts.
QTEST_MAIN(PageRasteriserTest)
#include "test_page_rasteriser.moc"
