#pragma once

// The updater's only report besides its exit status: one appended file in the system temporary
// folder, one time-stamped entry per event.
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "updater/contract.h"

namespace quillet::updater {

// Appends "YYYY-MM-DD HH:MM:SS | message" in local time. Never fails: a log that cannot be written
// must not stop an update. Once the file is refused or fails (a link planted in its place, no
// temporary folder, a write error), this and every later entry of the run go to the error stream
// instead, so that the file never holds half a run.
void log(std::string_view message) noexcept;

// The log file while every entry so far has reached it; empty once the error stream took over.
std::filesystem::path usable_log_file() noexcept;

// The bytes of one entry: every line break inside the message becomes the platform's line end,
// and continuation lines carry no stamp.
std::string format_log_entry(const std::tm& local_time, std::string_view message);

// The temporary folder's log file; throws when there is no temporary folder.
std::filesystem::path log_file_path();

} // namespace quillet::updater
