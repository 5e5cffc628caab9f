#pragma once

namespace quillet {

class CommandWindow;

// The Print button, shortcut and command: prints the current tab's file on the printer and with the
// copies the user picks, and reports everything itself in boxes and the status bar.
void print_current_pdf(CommandWindow& window);

} // namespace quillet
