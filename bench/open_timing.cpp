// How long a PDF takes to open in the viewer, step by step: Qt PDF's load, then the page sizes the
// view's layout asks for (every page's, on each layout; twice, the second time as every later
// layout asks), then a whole tab, as the window builds it:
//   quillet_open_timing FILE.pdf...
// Built for Linux and Windows, so that the same files can be timed natively and under Wine.
#include "app/failure.h"
#include "viewer/pdf_tab.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPdfDocument>
#include <QTimer>

#include <algorithm>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList files = QApplication::arguments().mid(1);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: quillet_open_timing FILE.pdf...\n");
        return 2;
    }
    std::printf("%-28s %6s %8s %9s %11s %8s %9s\n", "file", "pages", "load ms", "sizes ms", "again ms",
                "tab ms", "stall ms");
    for (const QString& file : files) {
        QElapsedTimer clock;
        clock.start();
        QPdfDocument document;
        if (document.load(file) != QPdfDocument::Error::None) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(file));
            return 1;
        }
        const qint64 load_ms = clock.restart();
        qreal height = 0;
        for (int page = 0; page < document.pageCount(); ++page)
            height += document.pagePointSize(page).height();
        const qint64 sizes_ms = clock.restart();
        for (int page = 0; page < document.pageCount(); ++page)
            height += document.pagePointSize(page).height();
        const qint64 again_ms = clock.restart();
        // The longest time the event loop went without a turn while the tab was built: how long the
        // window would have stood unpainted.
        QElapsedTimer since_turn;
        since_turn.start();
        qint64 longest_stall = 0;
        QTimer turns;
        QObject::connect(&turns, &QTimer::timeout,
                         [&] { longest_stall = std::max(longest_stall, since_turn.restart()); });
        turns.start(0);
        try {
            quillet::PdfTab tab(file);
            longest_stall = std::max(longest_stall, since_turn.elapsed());
        } catch (const quillet::Failure& failure) {
            std::fprintf(stderr, "%s\n", qPrintable(failure.message()));
            return 1;
        }
        const qint64 tab_ms = clock.elapsed();
        turns.stop();
        std::printf("%-28s %6d %8lld %9lld %11lld %8lld %9lld\n", qPrintable(QFileInfo(file).fileName()),
                    document.pageCount(), load_ms, sizes_ms, again_ms, tab_ms, longest_stall);
        std::fflush(stdout);
        (void)height;
    }
    return 0;
}
