#include "updater/log.h"

#include "updater/log_file.h"

#include <chrono>

namespace quillet::updater {
namespace {

std::tm local_now()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

} // namespace

std::string format_log_entry(const std::tm& local_time, std::string_view message)
{
    char stamp[32];
    const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local_time);
    const std::string_view line_end = platform_line_end();

    std::string entry(stamp, n);
    entry += " | ";
    // Captured command output may already carry CRLF; each break, "\n" or "\r\n", is one line end.
    for (size_t i = 0; i < message.size(); ++i) {
        if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n')
            continue;
        if (message[i] == '\n')
            entry += line_end;
        else
            entry += message[i];
    }
    entry += line_end;
    return entry;
}

std::filesystem::path log_file_path()
{
    return std::filesystem::temp_directory_path() /
           std::filesystem::path(std::u8string(LOG_FILE_NAME.begin(), LOG_FILE_NAME.end()));
}

void log(std::string_view message) noexcept
{
    try {
        append_to_log_file(log_file_path(), format_log_entry(local_now(), message));
    } catch (...) {
        // Logging never stops the updater.
    }
}

} // namespace quillet::updater
