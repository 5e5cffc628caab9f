#include "printing/band_output.h"

#include "app/failure.h"
#include "platform/print_device.h"

#include <QPageLayout>
#include <QPaintEngine>
#include <QPainter>
#include <QPrinter>

#ifdef _WIN32
// The engine's private header needs the spooler's types, which a lean windows.h leaves out.
#include <windows.h>
#include <winspool.h>

#include <QtPrintSupport/private/qprintengine_win_p.h>
#endif

namespace quillet {

namespace {

// Qt's PDF engines (PDF output, CUPS) write each image into the file as it is drawn and keep
// nothing of it, and they keep a 1-bit black and white image at 1 bit. Their painter counts in
// device pixels from the printable area's corner, at the resolution's whole pixels.
class PainterOutput : public BandOutput {
public:
    PainterOutput(QPrinter& printer, QPainter& painter)
        : painter_(painter), origin_(printer.pageLayout().paintRectPixels(printer.resolution()).topLeft())
    {
        if (printer.fullPage())
            origin_ = QPoint();
    }

    void put(const QImage& band, QPoint at) override { painter_.drawImage(QPointF(at - origin_), band); }

private:
    QPainter& painter_;
    QPoint origin_;
};

// Qt's Windows engine would resample the page and send it at 32 bits a pixel, whatever the image:
// drawImage becomes 2048-pixel RGB32 tiles stretched by StretchBlt from truncated coordinates,
// with the stretch mode left to the driver. Its drawTiledPixmap keeps a pixmap's depth but still
// multiplies the size by LOGPIXELSX / resolution, and Qt's alpha engine records every drawing of a
// page into a picture that holds the pixmaps until newPage() or end() replays it: the whole page
// at once, at any resolution. So the bands go to the engine's own device context instead
// (QWin32PrintEngine::getDC(), a private but exported API), with StretchDIBits 1:1 at the band's
// own depth: on the device's pixels on both axes, sent as they are made, nothing kept. Qt replays
// its recording after such calls, which is harmless: the job draws nothing else on these pages.
class DeviceContextOutput : public BandOutput {
public:
    explicit DeviceContextOutput(void* device_context)
        : dc_(device_context), origin_(platform::device_origin_on_paper(device_context))
    {
    }

    void put(const QImage& band, QPoint at) override
    {
        const platform::DeviceRows rows{band.width(), band.height(), band.depth(), band.constBits(),
                                        size_t(band.bytesPerLine())};
        if (!platform::draw_device_rows(dc_, at.x() - origin_.x, at.y() - origin_.y, rows))
            throw Failure(JOB_REFUSED_TEXT);
    }

private:
    void* dc_;
    platform::DevicePoint origin_;
};

void* printer_device_context(QPrinter& printer)
{
#ifdef _WIN32
    const QPaintEngine* engine = printer.paintEngine();
    if (engine && engine->type() == QPaintEngine::Windows)
        return static_cast<QWin32PrintEngine*>(printer.printEngine())->getDC();
#else
    Q_UNUSED(printer);
#endif
    return nullptr;
}

} // namespace

std::unique_ptr<BandOutput> band_output(QPrinter& printer, QPainter& painter)
{
    if (void* dc = printer_device_context(printer))
        return std::make_unique<DeviceContextOutput>(dc);
    return std::make_unique<PainterOutput>(printer, painter);
}

} // namespace quillet
