#include "printing/print_commands.h"

#include "app/failure.h"
#include "app/version.h"
#include "platform/platform.h"
#include "printing/print_job.h"
#include "printing/print_options.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QStatusBar>

namespace quillet {

void print_current_pdf(PrintWindow& window)
{
    QWidget* parent = window.command_parent();
    const QString file_path = window.current_file_path();
    if (file_path.isEmpty()) {
        QMessageBox::information(
            parent, APP_NAME, QStringLiteral("Abra um PDF antes de imprimir / Open a PDF before printing."));
        return;
    }
    if (!window.platform().is_windows()) {
        QMessageBox::warning(
            parent, APP_NAME,
            QStringLiteral("Nesta fase o modo de impressão interna foi preparado para Windows / At "
                           "this stage internal printing was prepared for Windows."));
        return;
    }
    const std::optional<PrintOptions> options = window._ask_print_options();
    if (!options)
        return;

    window.set_printing(true);
    window.update_ui_state();
    window.status_bar()->showMessage(QStringLiteral("Enviando PDF para %1...").arg(options->printer));
    try {
        window._print_pdf_internal(file_path, options->copies, options->printer, options->page_options);
        window.status_bar()->showMessage(
            QStringLiteral("PDF enviado para %1: %2")
                .arg(options->printer, shorten(QFileInfo(file_path).fileName(), 70)),
            6000);
    } catch (const Failure& failure) {
        QMessageBox::critical(parent, APP_NAME, failure.message());
        window.status_bar()->clearMessage();
    } catch (const std::exception& error) {
        // Anything else (out of memory, say) must not leave the window locked in printing mode.
        QMessageBox::critical(parent, APP_NAME, QString::fromLocal8Bit(error.what()));
        window.status_bar()->clearMessage();
    }
    window.set_printing(false);
    window.update_ui_state();
}

} // namespace quillet
