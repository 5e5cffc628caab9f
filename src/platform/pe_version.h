#pragma once

// The fixed file version of a Windows program, read from its bytes: the version resource's
// VS_FIXEDFILEINFO, found through the PE headers and the resource tree as Windows finds it. Plain
// C++, so that it reads the file through whatever the caller holds open (and can be fuzzed).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillet::platform {

// Reads size bytes at offset into buffer; false when they cannot all be read.
using ReadAt = std::function<bool(std::uint64_t offset, void* buffer, std::size_t size)>;

struct PeVersion {
    std::optional<std::uint64_t> version; // dwFileVersionMS in the high half, dwFileVersionLS in the low
    std::string problem;                  // why none was found; empty when found
};

// The file version of the program of file_size bytes that read_at reads. Every offset and size in
// the file is checked against the file before it is used.
PeVersion pe_file_version(const ReadAt& read_at, std::uint64_t file_size);

// "major.minor.patch.build" of a version as pe_file_version gives it.
std::string version_text(std::uint64_t version);

} // namespace quillet::platform
