#pragma once

// Paths travel as UTF-8 text; std::filesystem::path would read a plain std::string in the ANSI
// code page on Windows, so every conversion goes through char8_t.
#include <filesystem>
#include <string>
#include <string_view>

namespace quillet::updater {

inline std::filesystem::path path_from_utf8(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_from_path(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Absolute, with the links of the existing part resolved; the rest need not exist yet.
inline std::string absolute_resolved(std::string_view text)
{
    return utf8_from_path(std::filesystem::weakly_canonical(std::filesystem::absolute(path_from_utf8(text))));
}

} // namespace quillet::updater
