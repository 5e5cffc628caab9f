#pragma once

// The platform half of the log: line end and the way the file is opened.
#include <filesystem>
#include <string_view>

namespace quillet::updater {

// "\r\n" on Windows, "\n" elsewhere.
std::string_view platform_line_end();

// Appends bytes to the file in one write, creating it when missing. Refuses a link (symbolic link
// or reparse point, or a file with more than one name). Throws on any failure.
void append_to_log_file(const std::filesystem::path& path, std::string_view bytes);

// Writes bytes whole under a new temporary name in the same folder and renames that into place,
// replacing what was there. Throws on any failure.
void replace_file(const std::filesystem::path& path, std::string_view bytes);

} // namespace quillet::updater
