#include "platform/version_resource.h"
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <vector>

namespace quillet::platform {
namespace {

FileVersion none(const std::string& detail, DWORD error)
{
    return {std::nullopt, "The installer's version could not be read: " + detail + " (error " +
                              std::to_string(error) + ")."};
}

} // namespace

FileVersion read_file_version(const std::string& path)
{
    const std::wstring wide = to_wide(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
    if (size == 0)
        return none("no version resource", GetLastError());
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(wide.c_str(), 0, size, data.data()))
        return none("the version resource did not load", GetLastError());
    void* block = nullptr;
    UINT length = 0;
    // "\" names the fixed part; its signature tells a real one from a resource of another shape.
    if (!VerQueryValueW(data.data(), L"\\", &block, &length) || block == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO) || static_cast<VS_FIXEDFILEINFO*>(block)->dwSignature != 0xFEEF04BD)
        return none("no fixed version information", GetLastError());
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(block);
    return {std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
                std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
                std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
                std::to_string(LOWORD(info->dwFileVersionLS)),
            {}};
}

} // namespace quillet::platform
