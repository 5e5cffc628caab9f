#pragma once

// The version a Windows program states about itself, Qt-free. Only reached on Windows.
#include <optional>
#include <string>

namespace quillet::platform {

struct FileVersion {
    std::optional<std::string> version; // "major.minor.patch.build" of the file version
    std::string description;            // why none was read; empty when read
};

// The numeric file version of the version resource (VS_FIXEDFILEINFO), which the installer's
// build sets; the free-text strings beside it are not trusted to be numbers. Path in UTF-8.
FileVersion read_file_version(const std::string& path);

} // namespace quillet::platform
