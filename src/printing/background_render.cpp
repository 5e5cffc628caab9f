#include "printing/background_render.h"

#include "printing/page_rasteriser.h"

#include <QEventLoop>
#include <QMetaObject>

#include <exception>
#include <thread>

namespace quillet {

void render_page_processing_events(const RasterDocument& document, int index, int dpi, QImage& image,
                                   PageTurn turn)
{
    QEventLoop loop;
    std::exception_ptr failure;
    // A quit posted before exec() starts is still delivered by it: the call waits in the queue.
    std::thread render([&] {
        try {
            render_page_into(document.load_page(index), dpi, image, turn);
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    render.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace quillet
