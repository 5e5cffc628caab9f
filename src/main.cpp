#include "platform/platform.h"
#include "viewer/main_window.h"
#include "viewer/startup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // The arguments are the toolkit's; documents are never opened from the command line.
    QApplication app(argc, argv);
    quillet::NativePlatform platform;
    const auto window = quillet::start_viewer(platform);
    return app.exec();
}
