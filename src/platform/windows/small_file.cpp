#include "platform/small_file.h"
#include "platform/windows/wide_text.h"

#include <windows.h>

namespace quillet::platform {

std::optional<std::string> read_small_regular_file(const std::string& path, std::size_t max_bytes)
{
    // The link itself is opened, never what it points to, and then refused; a folder cannot be
    // opened this way at all.
    const HANDLE file = CreateFileW(
        to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::optional<std::string> content;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
        info.nFileSizeHigh == 0 && info.nFileSizeLow <= max_bytes) {
        // One byte more than allowed tells a file that grew since it was measured.
        std::string bytes(max_bytes + 1, '\0');
        std::size_t got = 0;
        bool failed = false;
        while (got < bytes.size()) {
            DWORD n = 0;
            if (!ReadFile(file, bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &n, nullptr)) {
                failed = true;
                break;
            }
            if (n == 0)
                break;
            got += n;
        }
        if (!failed && got <= max_bytes) {
            bytes.resize(got);
            content = std::move(bytes);
        }
    }
    CloseHandle(file);
    return content;
}

} // namespace quillet::platform
