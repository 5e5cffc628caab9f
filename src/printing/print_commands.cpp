#include "printing/print_commands.h"

#include "app/failure.h"
#include "app/version.h"
#include "platform/platform.h"
#include "printing/print_job.h"
#include "printing/print_setup_dialog.h"
#include "printing/printer_discovery.h"
#include "viewer/main_window.h"
#include "viewer/pdf_tab.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QStatusBar>

namespace quillet {

void print_current_pdf(MainWindow& window)
{
    PdfTab* tab = window.current_tab();
    if (!tab) {
        QMessageBox::information(
            &window, APP_NAME, QStringLiteral("Abra um PDF antes de imprimir / Open a PDF before printing."));
        return;
    }
    if (!window.platform().is_windows()) {
        QMessageBox::warning(
            &window, APP_NAME,
            QStringLiteral("Nesta fase o modo de impressão interna foi preparado para Windows / At "
                           "this stage internal printing was prepared for Windows."));
        return;
    }
    const std::optional<PrintOptions> options = window._ask_print_options();
    if (!options)
        return;

    const QString file_path = tab->file_path;
    window._is_printing = true;
    window.update_ui_state();
    window.statusBar()->showMessage(QStringLiteral("Enviando PDF para %1...").arg(options->printer));
    try {
        window._print_pdf_internal(file_path, options->copies, options->printer);
        window.statusBar()->showMessage(
            QStringLiteral("PDF enviado para %1: %2")
                .arg(options->printer, shorten(QFileInfo(file_path).fileName(), 70)),
            6000);
    } catch (const Failure& failure) {
        QMessageBox::critical(&window, APP_NAME, failure.message());
        window.statusBar()->clearMessage();
    } catch (const std::exception& error) {
        // Anything else (out of memory, say) must not leave the window locked in printing mode.
        QMessageBox::critical(&window, APP_NAME, QString::fromLocal8Bit(error.what()));
        window.statusBar()->clearMessage();
    }
    window._is_printing = false;
    window.update_ui_state();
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
    return quillet::_ask_print_options(platform(), this);
}

void MainWindow::_print_pdf_internal(const QString& file_path, int copies, const QString& printer_name)
{
    quillet::_print_pdf_internal(platform(), this, file_path, copies, printer_name);
}

} // namespace quillet
