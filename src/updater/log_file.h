#pragma once

// The platform half of the log: line end and the way the file is opened.
#include <filesystem>
#include <string_view>

namespace quillet::updater {

// "\r\n" on Windows, "\n" elsewhere.
std::string_view platform_line_end();

// Appends bytes to the file in one write, creating it when missing. Throws on any failure.
void append_to_log_file(const std::filesystem::path& path, std::string_view bytes);

} // namespace quillet::updater
