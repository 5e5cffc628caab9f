// What the viewer keeps of closed tabs: opens one PDF in N tabs (copies, since a path opens once),
// reads each at 200 % over a few pages and back at fit width, closes them all, and prints the
// resident set (the working set under Windows) at each step, before and after the freed memory is
// handed back:
//   quillet_viewer_memory FILE.pdf [TABS]
#ifndef _WIN32
#include "measure.h"
#endif

#include "platform/platform.h"
#include "viewer/annotated_pdf_view.h"
#include "viewer/main_window.h"
#include "viewer/pdf_tab.h"

#include <QApplication>
#include <QFile>
#include <QPdfView>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <vector>

#include <cstdio>
#ifdef _WIN32
#include <windows.h>
// psapi.h after windows.h, which it needs.
#include <psapi.h>
#else
#include <malloc.h>
#endif

using namespace quillet;

namespace {

// The one place that knows the platform: the resident set (working set on Windows) and what the
// allocator says of it (the committed private bytes on Windows, where there is no mallinfo).
void report(const QString& step)
{
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters))
        counters = {};
    // Wine leaves PrivateUsage at 0; PagefileUsage is the same commit charge on Windows.
    const SIZE_T private_bytes = counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
    std::printf("%-46s %7.1f MB (private: %.1f MB)\n", qPrintable(step), counters.WorkingSetSize / 1048576.0,
                private_bytes / 1048576.0);
#else
    const struct mallinfo2 info = mallinfo2();
    std::printf("%-46s %7.1f MB (malloc: %.1f MB in use, %.1f MB free, %.1f MB mmapped)\n", qPrintable(step),
                bench::resident_bytes() / 1048576.0, info.uordblks / 1048576.0, info.fordblks / 1048576.0,
                info.hblkhd / 1048576.0);
#endif
    std::fflush(stdout);
}

// Steps run one by one from the application's event loop, each after a pause for the renders of
// the last one (they come from worker threads). From the loop, as a user's clicks are: a closed
// tab is deleted only when control is back in the loop that closed it.
class Script {
public:
    void then(int pause_ms, std::function<void()> step) { steps_.push_back({pause_ms, std::move(step)}); }
    void run()
    {
        if (next_ == steps_.size()) {
            QApplication::quit();
            return;
        }
        const auto& [pause_ms, step] = steps_[next_++];
        QTimer::singleShot(pause_ms, [this, step = step] {
            step();
            run();
        });
    }

private:
    std::vector<std::pair<int, std::function<void()>>> steps_;
    size_t next_ = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The positions the tabs leave go to a settings store of their own, not the user's.
    QStandardPaths::setTestModeEnabled(true);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: quillet_viewer_memory FILE.pdf [TABS]\n");
        return 2;
    }
    const int count = args.value(2, QStringLiteral("20")).toInt();
    QTemporaryDir dir;
    QStringList copies;
    for (int i = 0; i < count; ++i) {
        copies << dir.filePath(QStringLiteral("copy%1.pdf").arg(i));
        QFile::copy(args[1], copies.last());
    }
    NativePlatform platform;
    MainWindow window(platform);
    window.show();
    Script script;
    script.then(500, [] { report("start (window shown)"); });
    for (const QString& path : copies) {
        script.then(0, [&window, path] { window.add_pdf(path); });
        script.then(150, [&window] { window.current_tab()->set_zoom_percent(200); });
        for (int page = 1; page < 6; ++page)
            script.then(120, [&window, page] { window.current_tab()->go_to_page(page); });
        script.then(120, [&window] { window.current_tab()->fit_width(); });
    }
    script.then(300, [&window, count] {
        qsizetype cached = 0;
        for (int i = 0; i < window.tabs->count(); ++i)
            cached += static_cast<AnnotatedPdfView*>(qobject_cast<PdfTab*>(window.tabs->widget(i))->view)
                          ->cached_bytes();
        report(QStringLiteral("%1 tabs open, read at 200 %").arg(count));
        std::printf("%-46s %7.1f MB\n", "  renders kept by their views", cached / 1048576.0);
        window.close_all_tabs();
    });
    // The tabs are deleted as the loop takes over; the memory they leave goes back a moment later.
    script.then(0, [] { report("just after Close all"); });
    script.then(1000, [] { report("a second after Close all"); });
    script.run();
    return app.exec();
}
