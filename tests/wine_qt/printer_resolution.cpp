#include "printer_resolution.h"

#include <QPrinter>

#include <windows.h>
#include <winspool.h>

#include <QtPrintSupport/private/qprintengine_win_p.h>

#include <string>

namespace quillet::test {

bool ask_device_resolution(QPrinter& printer, int dpi_x, int dpi_y)
{
    std::wstring name = printer.printerName().toStdWString();
    HANDLE handle = nullptr;
    if (!OpenPrinterW(name.data(), &handle, nullptr))
        return false;
    const LONG size = DocumentPropertiesW(nullptr, handle, name.data(), nullptr, nullptr, 0);
    HGLOBAL global = size > 0 ? GlobalAlloc(GHND, size_t(size)) : nullptr;
    auto* mode = global ? static_cast<DEVMODEW*>(GlobalLock(global)) : nullptr;
    const bool read =
        mode && DocumentPropertiesW(nullptr, handle, name.data(), mode, nullptr, DM_OUT_BUFFER) == IDOK;
    ClosePrinter(handle);
    if (!read) {
        if (global)
            GlobalFree(global);
        return false;
    }
    mode->dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
    mode->dmPrintQuality = short(dpi_x);
    mode->dmYResolution = short(dpi_y);
    GlobalUnlock(global);
    // The engine takes the settings as the print dialog hands them over, and uses them from then on.
    static_cast<QWin32PrintEngine*>(printer.printEngine())->setGlobalDevMode(nullptr, global);
    // As the job's printer set-up does: square painter units at the vertical resolution.
    printer.setResolution(printer.resolution());
    printer.setFullPage(false);
    return printer.physicalDpiX() == dpi_x && printer.physicalDpiY() == dpi_y;
}

} // namespace quillet::test
