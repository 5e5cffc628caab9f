#include "viewer/main_window.h"

#include "printing/print_setup_dialog.h"
#include "printing/printer_discovery.h"

// Not built yet: printing itself does nothing until the print path lands.
namespace quillet {

void MainWindow::print_current_pdf() {}
void MainWindow::open_default_printer_preferences() { quillet::open_default_printer_preferences(platform(), this); }
std::optional<PrintOptions> MainWindow::_ask_print_options() { return quillet::_ask_print_options(platform(), this); }
void MainWindow::_print_pdf_internal(const QString&, int, const QString&) {}

} // namespace quillet
