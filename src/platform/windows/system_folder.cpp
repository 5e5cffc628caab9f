#include "platform/system_folder.h"
#include "platform/windows/wide_text.h"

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
    const std::string out = to_utf8(std::wstring_view(path.data(), length));
    if (out.empty())
        return std::nullopt;
    return out;
}

} // namespace quillet::platform
