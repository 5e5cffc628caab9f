#pragma once

#include <QIcon>
#include <QStringList>

namespace quillet {

// The window icon candidates, most preferred first, relative to the resource folder.
QStringList app_icon_candidates();

// The first candidate that exists and loads as a non-empty icon; a null icon when none does.
QIcon choose_app_icon(const QStringList& paths);

} // namespace quillet
