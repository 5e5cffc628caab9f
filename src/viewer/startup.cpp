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

// Takes the result in the system temporary folder at once and, for a failure, shows its box to
// parent as soon as the event loop runs, so that nothing else of start-up waits for the user.
void report_last_update(QWidget* parent)
{
    const std::optional<UpdaterResult> result = take_updater_result(QDir::tempPath());
    const QString text = result ? updater_result_text(*result) : QString();
    if (text.isEmpty())
        return;
    QTimer::singleShot(0, parent, [parent, text] { show_update_box(parent, QMessageBox::Critical, text); });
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
    // The outcome of an update that ended after the last run closed; its box waits for the loop.
    report_last_update(window.get());

    MainWindow* target = window.get();
    // A coarse timer may fire up to 5 % early; the check must never come before 1.2 s.
    QTimer::singleShot(1200, Qt::PreciseTimer, target, [target] { target->_check_for_updates(false); });
    return window;
}

} // namespace quillet
