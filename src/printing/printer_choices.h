#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace quillet {

// Whether pages are turned to fit the paper on printer_name, as last chosen when printing to it;
// off for a printer never printed to. Kept in the settings store, so it outlives the program:
// a label printer keeps it on, the office printer off.
bool remembered_rotate_to_fit(const QString& printer_name);
void remember_rotate_to_fit(const QString& printer_name, bool rotate);

class Platform;

// Whether crisp black and white is on by default for a printer: one without colour (colour false;
// unknown counts as colour) whose resolutions (across and down with its default settings, or every
// mode its driver lists) are all at most CRISP_MAX_DPI, as a thermal label printer's are.
inline constexpr int CRISP_MAX_DPI = 300;
bool crisp_black_and_white_by_default(std::optional<bool> colour, const QList<int>& resolutions);
// The same for printer_name, asking platform for its colour and resolution (the toolkit for the
// resolutions it lists when the platform cannot say).
bool crisp_black_and_white_by_default(const Platform& platform, const QString& printer_name);

// Whether crisp black and white is on for printer_name: as last chosen when printing to it, else
// by_default. Kept in the settings store beside the rotation.
bool remembered_crisp_black_and_white(const QString& printer_name, bool by_default);
void remember_crisp_black_and_white(const QString& printer_name, bool crisp);

} // namespace quillet
