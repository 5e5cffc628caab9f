#pragma once

#include "printing/print_options.h"

#include <QString>

namespace quillet {

// The area (whole page, marked region, halves, quarters) and the trim box as last chosen when
// printing to printer_name, kept in the settings store beside rotate_to_fit: a label printer keeps
// "quarters + trim", the office printer the whole page. A printer never printed to gets the whole
// page, untrimmed. The marked region itself belongs to the tab and is not kept.
AreaChoice remembered_area(const QString& printer_name);
bool remembered_trim(const QString& printer_name);
void remember_area(const QString& printer_name, AreaChoice choice, bool trim);

} // namespace quillet
