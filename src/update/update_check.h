#pragma once

#include <QString>

namespace quillet {

class CommandWindow;

// The notes block of the offer: carriage returns dropped, blank lines left out, spaces, tabs,
// hyphens and bullets stripped from both ends of each line, each line behind "• "; the three
// default notes when no line is left.
QString format_update_notes(const QString& notes);

// The offer's text: versions, notes, and the mandatory sentence when the update is obligatory.
QString update_details_text(const QString& remote_version, const QString& notes, bool mandatory);

// The whole update check: busy dialog, fetch, and the one box that answers it. The silent check
// at start-up passes show_if_current false and says nothing when the program is current.
void run_update_check(CommandWindow& window, bool show_if_current);

} // namespace quillet
