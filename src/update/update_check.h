#pragma once

#include "update/update_notes.h"

#include <QString>

namespace quillet {

class CommandWindow;

// The offer's text: versions, notes, and the mandatory sentence when the update is obligatory.
QString update_details_text(const QString& remote_version, const QString& notes, bool mandatory);

// The whole update check: busy dialog, fetch, and the one box that answers it. The silent check
// at start-up passes show_if_current false and says nothing when the program is current.
void run_update_check(CommandWindow& window, bool show_if_current);

} // namespace quillet
