#include "viewer/main_window.h"

// Not built yet: the update commands do nothing until the update client lands.
namespace quillet {

void MainWindow::check_for_updates_manual() {}
void MainWindow::_check_for_updates(bool) {}
void MainWindow::_download_and_install_update(const QString&) {}

} // namespace quillet
