#include "viewer/main_window.h"

#include "printing/print_commands.h"
#include "printing/print_job.h"
#include "printing/print_setup_dialog.h"
#include "printing/printer_discovery.h"
#include "update/update_check.h"
#include "update/update_install.h"
#include "viewer/pdf_tab.h"

#include <QStatusBar>

// The window's print and update commands: one line each into printing/ and update/.
namespace quillet {

QStatusBar* MainWindow::status_bar()
{
    return statusBar();
}

QString MainWindow::current_file_path() const
{
    const PdfTab* tab = current_tab();
    return tab ? tab->file_path : QString();
}

int MainWindow::current_page_count() const
{
    const PdfTab* tab = current_tab();
    return tab ? tab->page_count() : 0;
}

int MainWindow::current_page() const
{
    const PdfTab* tab = current_tab();
    return tab ? tab->current_page() : 0;
}

std::optional<QRectF> MainWindow::current_marked_region() const
{
    const PdfTab* tab = current_tab();
    return tab ? tab->marked_region() : std::nullopt;
}

void MainWindow::print_current_pdf()
{
    quillet::print_current_pdf(*this);
}

void MainWindow::open_default_printer_preferences()
{
    quillet::open_default_printer_preferences(platform(), this);
}

std::optional<PrintOptions> MainWindow::_ask_print_options()
{
    return quillet::_ask_print_options(
        platform(), this,
        DocumentPages{current_page_count(), current_page(), current_file_path(), current_marked_region()});
}

void MainWindow::_print_pdf_internal(const QString& file_path, int copies, const QString& printer_name,
                                     const PageOptions& options)
{
    quillet::_print_pdf_internal(platform(), this, file_path, copies, printer_name, options);
}

void MainWindow::check_for_updates_manual()
{
    _check_for_updates(true);
}

void MainWindow::_check_for_updates(bool show_if_current)
{
    run_update_check(*this, show_if_current);
}

void MainWindow::_download_and_install_update(const QString& download_url, const QString& latest_version)
{
    download_and_install_update(*this, download_url, latest_version);
}

} // namespace quillet
