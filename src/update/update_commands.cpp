#include "update/update_check.h"
#include "update/update_install.h"
#include "viewer/main_window.h"

// The window's update commands; the work lives in update_check.cpp and update_install.cpp.
namespace quillet {

void MainWindow::check_for_updates_manual()
{
    _check_for_updates(true);
}

void MainWindow::_check_for_updates(bool show_if_current)
{
    run_update_check(*this, show_if_current);
}

void MainWindow::_download_and_install_update(const QString& download_url)
{
    download_and_install_update(*this, download_url);
}

} // namespace quillet
