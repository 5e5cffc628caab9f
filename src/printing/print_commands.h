#pragma once

#include "app/command_window.h"
#include "printing/print_options.h"

#include <QString>

#include <optional>

namespace quillet {

// The window the print command runs in: what every command needs of one, and its own print
// operations, through which the command asks and prints.
class PrintWindow : public CommandWindow {
public:
    // The print dialog for the current tab; nothing when it is cancelled.
    virtual std::optional<PrintOptions> _ask_print_options() = 0;
    virtual void _print_pdf_internal(const QString& file_path, int copies, const QString& printer_name,
                                     const PageOptions& options) = 0;

protected:
    ~PrintWindow() = default;
};

// The Print button, shortcut and command: prints the current tab's file on the printer and with the
// copies the user picks, and reports everything itself in boxes and the status bar.
void print_current_pdf(PrintWindow& window);

} // namespace quillet
