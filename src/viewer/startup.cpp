#include "viewer/startup.h"

#include "app/runtime.h"
#include "app/version.h"
#include "update/update_dialogs.h"
#include "update/updater_result.h"
#include "viewer/app_icon.h"
#include "viewer/main_window.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

namespace quillet {

namespace {

void schedule_silent_check(MainWindow* target)
{
    // A coarse timer may fire up to 5 % early; the check must never come before 1.2 s.
    QTimer::singleShot(1200, Qt::PreciseTimer, target, [target] { target->_check_for_updates(false); });
}

// Takes the result in the system temporary folder at once (or finds that a hand-off never brought
// one) and, for a failure, shows its box as
// soon as the event loop runs. The silent check then waits until the box is closed, so that its
// own boxes (an offer, a failure) never come up on top of this one.
void report_last_update_then_check(MainWindow* target)
{
    const QString text = last_update_report(QDir::tempPath());
    if (text.isEmpty()) {
        schedule_silent_check(target);
        return;
    }
    QTimer::singleShot(0, target, [target, text] {
        show_update_box(target, QMessageBox::Critical, text);
        schedule_silent_check(target);
    });
}

} // namespace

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
    // The outcome of an update that ended after the last run closed, then the silent check.
    report_last_update_then_check(window.get());
    return window;
}

} // namespace quillet
