#pragma once

#include <memory>

namespace quillet {

class MainWindow;
class Platform;

// Everything start-up does between creating the application object and running its loop:
// names, window icon, the main window shown, the box of a failed update that ended after the
// last run, and the silent update check 1200 ms later.
std::unique_ptr<MainWindow> start_viewer(Platform& platform);

} // namespace quillet
