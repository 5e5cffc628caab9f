#include "updater/result_file.h"

#include "updater/log.h"
#include "updater/log_file.h"
#include "updater/paths.h"

namespace quillet::updater {

std::string format_result(std::uint32_t status, const std::filesystem::path& log)
{
    return std::string(RESULT_STATUS_KEY) + std::to_string(status) + "\n" + std::string(RESULT_LOG_KEY) +
           utf8_from_path(log.lexically_normal().make_preferred()) + "\n";
}

void write_result_file(std::uint32_t status) noexcept
{
    try {
        const std::filesystem::path log = usable_log_file();
        const std::filesystem::path result =
            std::filesystem::temp_directory_path() /
            std::filesystem::path(std::u8string(RESULT_FILE_NAME.begin(), RESULT_FILE_NAME.end()));
        replace_file(result, format_result(status, log));
    } catch (...) {
        // The log already tells the ending; the viewer then simply has nothing to report.
    }
}

} // namespace quillet::updater
