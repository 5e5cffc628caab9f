#include "viewer/startup.h"

#include "app/runtime.h"
#include "app/version.h"
#include "update/updater_result.h"
#include "viewer/app_icon.h"
#include "viewer/main_window.h"

#include <QApplication>
#include <QTimer>

namespace quillet {

std::unique_ptr<MainWindow> start_viewer(Platform& platform)
{
    QApplication::setApplicationName(APP_NAME);
    QApplication::setApplicationVersion(APP_VERSION);

    QStringList candidates;
    for (const QString& relative : app_icon_candidates())
        candidates << resource_path(relative);
    const QIcon icon = choose_app_icon(candidates);
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);

    auto window = std::make_unique<MainWindow>(platform);
    if (!icon.isNull())
        window->setWindowIcon(icon);
    window->show();
    // The outcome of an update that ended after the last run closed; its box waits for the loop.
    report_last_update(window.get());

    MainWindow* target = window.get();
    // A coarse timer may fire up to 5 % early; the check must never come before 1.2 s.
    QTimer::singleShot(1200, Qt::PreciseTimer, target, [target] { target->_check_for_updates(false); });
    return window;
}

} // namespace quillet
