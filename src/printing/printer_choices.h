#pragma once

#include <QString>

namespace quillet {

// Whether pages are turned to fit the paper on printer_name, as last chosen when printing to it;
// off for a printer never printed to. Kept in the settings store, so it outlives the program:
// a label printer keeps it on, the office printer off.
bool remembered_rotate_to_fit(const QString& printer_name);
void remember_rotate_to_fit(const QString& printer_name, bool rotate);

} // namespace quillet
