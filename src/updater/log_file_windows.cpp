#include "updater/log_file.h"

#include <stdexcept>
#include <string>

#include <windows.h>

namespace quillet::updater {

std::string_view platform_line_end()
{
    return "\r\n";
}

// The temporary folder is the user's own here. FILE_APPEND_DATA makes every write land at the end,
// even when another run appends at the same time.
void append_to_log_file(const std::filesystem::path& path, std::string_view bytes)
{
    const HANDLE file =
        CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open log file (error " + std::to_string(GetLastError()) + ")");
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != bytes.size())
        throw std::runtime_error("cannot write log file");
}

} // namespace quillet::updater
