#pragma once

// The version a Windows program states about itself, Qt-free. Only reached on Windows.
#include <cstdint>
#include <optional>
#include <string>

namespace quillet::platform {

struct FileVersion {
    std::optional<std::string> version; // "major.minor.patch.build" of the file version
    std::string description;            // why none was read; empty when read
    std::uint64_t value = 0;            // the four numbers, major in the top 16 bits, for comparing
};

// The numeric file version of the version resource (VS_FIXEDFILEINFO), which the installer's
// build sets; the free-text strings beside it are not trusted to be numbers. Path in UTF-8. The
// description of a failure starts with subject ("The installer's version could not be read: …").
FileVersion read_file_version(const std::string& path,
                              const std::string& subject = "The installer's version");

// The same, read through a file held open (a Windows HANDLE), so that the version belongs to the
// very file that is held: nobody can swap the file for another between this and its start.
FileVersion read_held_file_version(void* open_file);

} // namespace quillet::platform
