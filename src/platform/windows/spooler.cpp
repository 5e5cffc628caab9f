#include "platform/spooler.h"

#include "platform/windows/wide_text.h"

#include <windows.h>
#include <winspool.h>

#include <cstddef>
#include <vector>

namespace quillet::platform {

std::optional<std::string> spooler_default_printer()
{
    // First call asks for the size (terminator included); it must fail with
    // ERROR_INSUFFICIENT_BUFFER. Any other outcome, such as ERROR_FILE_NOT_FOUND when there is
    // no default, counts as no default.
    DWORD size = 0;
    if (GetDefaultPrinterW(nullptr, &size) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return std::nullopt;
    std::vector<wchar_t> name(size);
    if (!GetDefaultPrinterW(name.data(), &size))
        return std::nullopt;
    name.back() = L'\0';
    return to_utf8(name.data());
}

std::optional<std::vector<std::string>> spooler_printers()
{
    constexpr DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0;
    DWORD returned = 0;
    // The printer set can grow between the size query and the fetch; ask again a few times
    // rather than report a transient ERROR_INSUFFICIENT_BUFFER as a failed enumeration.
    std::vector<BYTE> buffer;
    for (int attempt = 0; attempt < 4; ++attempt) {
        BYTE* data = buffer.empty() ? nullptr : buffer.data();
        if (EnumPrintersW(flags, nullptr, 1, data, static_cast<DWORD>(buffer.size()), &needed, &returned)) {
            std::vector<std::string> names;
            names.reserve(returned);
            const auto* records = reinterpret_cast<const PRINTER_INFO_1W*>(data);
            for (DWORD i = 0; i < returned; ++i)
                names.push_back(records[i].pName ? to_utf8(records[i].pName) : std::string());
            return names;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size())
            return std::nullopt;
        buffer.assign(needed, 0);
    }
    return std::nullopt;
}

std::optional<int> spooler_max_copies(const std::string& printer_name)
{
    const std::wstring name = to_wide(printer_name);
    if (name.empty())
        return std::nullopt;
    // -1 when the printer is unknown or its driver cannot be asked (Wine answers 0 for an unknown
    // printer); a driver makes at least the one copy it prints.
    const int copies = DeviceCapabilitiesW(name.c_str(), nullptr, DC_COPIES, nullptr, nullptr);
    if (copies < 1)
        return std::nullopt;
    return copies;
}

std::optional<bool> spooler_colour_device(const std::string& printer_name)
{
    const std::wstring name = to_wide(printer_name);
    if (name.empty())
        return std::nullopt;
    // 1 colour, 0 black and white, -1 when the driver cannot be asked. Qt's printer information
    // folds -1 into "grey only", so it cannot tell an unknown printer from a monochrome one; and
    // Wine answers 0 for a printer it does not have, so the printer must be found first.
    HANDLE printer = nullptr;
    if (!OpenPrinterW(const_cast<wchar_t*>(name.c_str()), &printer, nullptr))
        return std::nullopt;
    ClosePrinter(printer);
    const int colour = DeviceCapabilitiesW(name.c_str(), nullptr, DC_COLORDEVICE, nullptr, nullptr);
    if (colour < 0)
        return std::nullopt;
    return colour == 1;
}

std::optional<DeviceResolution> spooler_default_resolution(const std::string& printer_name)
{
    const std::wstring name = to_wide(printer_name);
    if (name.empty())
        return std::nullopt;
    // An information context costs no job and takes the printer's default settings, as a print
    // job's device context does.
    HDC context = CreateICW(L"WINSPOOL", name.c_str(), nullptr, nullptr);
    if (!context)
        return std::nullopt;
    const DeviceResolution resolution{GetDeviceCaps(context, LOGPIXELSX), GetDeviceCaps(context, LOGPIXELSY)};
    DeleteDC(context);
    if (resolution.x <= 0 || resolution.y <= 0)
        return std::nullopt;
    return resolution;
}

} // namespace quillet::platform
