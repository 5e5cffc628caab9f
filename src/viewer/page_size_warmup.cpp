#include "viewer/page_size_warmup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPdfDocument>
#include <QProgressDialog>

#include <memory>

namespace quillet {

void warm_page_sizes(QPdfDocument& document, QWidget* progress_parent, int slice_ms)
{
    const int pages = document.pageCount();
    QElapsedTimer since_start;
    since_start.start();
    QElapsedTimer slice;
    slice.start();
    std::unique_ptr<QProgressDialog> progress;
    for (int page = 0; page < pages; ++page) {
        document.pagePointSize(page);
        if (slice.elapsed() < slice_ms)
            continue;
        slice.restart();
        if (!progress && since_start.elapsed() >= WARMUP_PROGRESS_AFTER_MS) {
            progress = std::make_unique<QProgressDialog>(QStringLiteral("Abrindo o PDF… / Opening the PDF…"),
                                                         QString(), 0, pages, progress_parent);
            progress->setWindowModality(Qt::WindowModal);
            progress->setMinimumDuration(0);
            progress->setAutoReset(false);
        }
        if (progress)
            progress->setValue(page);
        // Painting and timers go on; the user's input waits, so that nothing else starts meanwhile.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

} // namespace quillet
