#pragma once

class QPrinter;

namespace quillet::test {

// Asks printer's driver (Qt's Windows engine) for dpi_x by dpi_y through the printer's settings
// (DEVMODE dmPrintQuality and dmYResolution), as its own settings dialog would: Qt has no call for
// it. True when the device then has that resolution. The printer keeps the settings from then on.
bool ask_device_resolution(QPrinter& printer, int dpi_x, int dpi_y);

} // namespace quillet::test
