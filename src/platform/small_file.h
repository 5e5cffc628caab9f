#pragma once

// Reading a small file that anyone who can write its folder may have put there, Qt-free.
#include <cstddef>
#include <optional>
#include <string>

namespace quillet::platform {

// The whole content of the file at path (UTF-8) when it is a regular file of at most max_bytes;
// nullopt for anything else: missing, unreadable, larger, or not a regular file at all (a folder,
// a FIFO, a device, a link, which is never followed). Opening never waits: a FIFO planted at the
// name would otherwise block until someone writes to it.
std::optional<std::string> read_small_regular_file(const std::string& path, std::size_t max_bytes);

} // namespace quillet::platform
