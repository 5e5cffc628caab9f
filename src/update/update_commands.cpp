#include "update/update_install.h"
#include "viewer/main_window.h"

// The window's update commands; the work lives in update_install.cpp. The check comes next.
namespace quillet {

void MainWindow::check_for_updates_manual() {}
void MainWindow::_check_for_updates(bool) {}

void MainWindow::_download_and_install_update(const QString& download_url)
{
    download_and_install_update(*this, download_url);
}

} // namespace quillet
