#include "app/runtime.h"
#include "app/version.h"
#include "platform/platform.h"
#include "viewer/app_icon.h"
#include "viewer/main_window.h"

#include <QApplication>
#include <QTimer>

using namespace quillet;

int main(int argc, char* argv[])
{
    // The arguments are the toolkit's; documents are never opened from the command line.
    QApplication app(argc, argv);
    QApplication::setApplicationName(APP_NAME);
    QApplication::setApplicationVersion(APP_VERSION);

    QStringList candidates;
    for (const QString& relative : app_icon_candidates())
        candidates << resource_path(relative);
    const QIcon icon = choose_app_icon(candidates);
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);

    NativePlatform platform;
    MainWindow window(platform);
    if (!icon.isNull())
        window.setWindowIcon(icon);
    window.show();

    QTimer::singleShot(1200, &window, [&window] { window._check_for_updates(false); });
    return app.exec();
}
