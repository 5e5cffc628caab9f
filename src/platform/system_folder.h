#pragma once

// Where Windows keeps its own programs, Qt-free.
#include <optional>
#include <string>

namespace quillet::platform {

// GetSystemDirectoryW as UTF-8 (e.g. "C:\Windows\system32", no trailing separator); nullopt when
// the call fails, and always off Windows. System programs are started from here by full path:
// CreateProcess looks a bare name up in the program's and the current folder first.
std::optional<std::string> system_folder();

} // namespace quillet::platform
