#pragma once

// The updater's last word for the viewer: its exit status and where its log is, in a small file
// beside the log. The viewer reads it at its next start, removes it and reports a failure.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "updater/contract.h"

namespace quillet::updater {

// The result file's content (see contract.h); log= empty when the log was unusable.
std::string format_result(std::uint32_t status, const std::filesystem::path& log);

// Writes the result beside the log (the system temporary folder), whole, replacing an earlier
// one. Never fails: a failure here must not change the updater's ending.
void write_result_file(std::uint32_t status) noexcept;

} // namespace quillet::updater
