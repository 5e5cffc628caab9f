#pragma once

// The Windows print spooler, Qt-free. Elsewhere every call counts as failing.
#include <optional>
#include <string>
#include <vector>

namespace quillet::platform {

// GetDefaultPrinterW, as UTF-8; nullopt when the call fails.
std::optional<std::string> spooler_default_printer();

// EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, level 1): each record's pName in
// enumeration order as UTF-8, an absent name as ""; nullopt when the enumeration fails.
std::optional<std::vector<std::string>> spooler_printers();

// DeviceCapabilitiesW(printer_name, nullptr, DC_COPIES, ...): the most copies the printer's driver
// makes of a job by itself, at least 1; nullopt when the spooler cannot answer (unknown printer, no
// spooler).
std::optional<int> spooler_max_copies(const std::string& printer_name);

// DeviceCapabilitiesW(printer_name, nullptr, DC_COLORDEVICE, ...): whether the printer's driver
// prints colour; nullopt when the spooler cannot answer (unknown printer, no spooler).
std::optional<bool> spooler_colour_device(const std::string& printer_name);

// The resolution the printer prints at with its own default settings, across and down in dots
// per inch (an information context's LOGPIXELSX and LOGPIXELSY); nullopt when it cannot be asked.
struct DeviceResolution {
    int x = 0;
    int y = 0;
};
std::optional<DeviceResolution> spooler_default_resolution(const std::string& printer_name);

} // namespace quillet::platform
