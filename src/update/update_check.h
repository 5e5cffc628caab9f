#pragma once

#include "update/update_notes.h"

#include <QString>

namespace quillet {

class CommandWindow;

// What the box that presents a new version says: the versions up to "Novidades:", the notes
// block, and the mandatory sentence when the update is obligatory (else empty).
struct UpdateDetails {
    QString text;
    QString notes;
    QString footer;
};
UpdateDetails update_details(const QString& remote_version, const QString& notes, bool mandatory);

// The whole update check: busy dialog, fetch, and the one box that answers it. The silent check
// at start-up passes show_if_current false and says nothing when the program is current.
void run_update_check(CommandWindow& window, bool show_if_current);

} // namespace quillet
