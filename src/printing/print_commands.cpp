#include "viewer/main_window.h"

// Not built yet: the printing commands do nothing until the print path lands.
namespace quillet {

void MainWindow::print_current_pdf() {}
void MainWindow::open_default_printer_preferences() {}
std::optional<PrintOptions> MainWindow::_ask_print_options() { return std::nullopt; }
void MainWindow::_print_pdf_internal(const QString&, int, const QString&) {}

} // namespace quillet
