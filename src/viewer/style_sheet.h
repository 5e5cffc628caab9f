#pragma once

#include <QString>

namespace quillet {

// The whole look of the viewer, set once on the main window so that its dialogs inherit it.
QString app_style_sheet();

} // namespace quillet
