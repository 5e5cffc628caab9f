#include "updater/log.h"

#include "updater/log_file.h"

#include <chrono>
#include <cstdio>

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

namespace {

// The file that failed; a run whose temporary folder changes (tests do) starts afresh.
std::filesystem::path& failed_log()
{
    static std::filesystem::path path;
    return path;
}
bool& failed_without_folder()
{
    static bool failed = false;
    return failed;
}

void to_error_stream(std::string_view entry) noexcept
{
#ifdef _WIN32
    // The error stream is in text mode and makes its own CRLF of each LF.
    std::string text;
    try {
        for (size_t i = 0; i < entry.size(); ++i) {
            if (!(entry[i] == '\r' && i + 1 < entry.size() && entry[i + 1] == '\n'))
                text += entry[i];
        }
    } catch (...) {
        return;
    }
    entry = text;
#endif
    std::fwrite(entry.data(), 1, entry.size(), stderr);
    std::fflush(stderr);
}

} // namespace

void log(std::string_view message) noexcept
{
    std::string entry;
    try {
        entry = format_log_entry(local_now(), message);
    } catch (...) {
        return; // out of memory: nothing can be written anywhere
    }
    std::filesystem::path path;
    try {
        path = log_file_path();
    } catch (...) {
        failed_without_folder() = true;
        to_error_stream(entry);
        return;
    }
    if (!failed_log().empty() && failed_log() == path) {
        to_error_stream(entry);
        return;
    }
    try {
        append_to_log_file(path, entry);
        failed_without_folder() = false;
    } catch (...) {
        // Logging never stops the updater.
        try {
            failed_log() = path;
        } catch (...) {
        }
        to_error_stream(entry);
    }
}

std::filesystem::path usable_log_file() noexcept
{
    try {
        if (failed_without_folder())
            return {};
        const std::filesystem::path path = log_file_path();
        if (path == failed_log())
            return {};
        return path;
    } catch (...) {
        return {};
    }
}

} // namespace quillet::updater
