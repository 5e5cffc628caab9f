#include "platform/system_folder.h"

#include <windows.h>

#include <cstddef>
#include <vector>

namespace quillet::platform {

std::optional<std::string> system_folder()
{
    // With too small a buffer the call returns the size needed, terminator included; on success
    // the length without it.
    std::vector<wchar_t> path(MAX_PATH);
    UINT length = GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size()));
    if (length >= path.size()) {
        path.assign(length, L'\0');
        length = GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size()));
    }
    if (length == 0 || length >= path.size())
        return std::nullopt;
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::nullopt;
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(length), out.data(), size, nullptr,
                        nullptr);
    return out;
}

} // namespace quillet::platform
