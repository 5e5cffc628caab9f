#pragma once

// The Windows print spooler, Qt-free. Elsewhere both calls count as failing.
#include <optional>
#include <string>
#include <vector>

namespace quillet::platform {

// GetDefaultPrinterW, as UTF-8; nullopt when the call fails.
std::optional<std::string> spooler_default_printer();

// EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, level 1): each record's pName in
// enumeration order as UTF-8, an absent name as ""; nullopt when the enumeration fails.
std::optional<std::vector<std::string>> spooler_printers();

} // namespace quillet::platform
