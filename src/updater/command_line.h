#pragma once

// The updater's command line: the only interface between the viewer and the updater.
#include "platform/process.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quillet::updater {

struct UpdaterOptions {
    platform::ProcessId pid = 0;
    std::string installer; // UTF-8, as given
    std::string app;
    std::int64_t wait_ms = 30000;
    std::int64_t grace_ms = 2500;
    std::int64_t post_install_wait_ms = 8000;
    std::int64_t installer_timeout_ms = 300000;
};

inline constexpr int USAGE_ERROR_STATUS = 2;

struct ParsedCommandLine {
    std::optional<UpdaterOptions> options; // empty when the program ends at once
    int exit_status = 0;                   // then: 0 after help, USAGE_ERROR_STATUS after an error
};

// args are the UTF-8 arguments after the program name. Help goes to out; usage and an error line
// go to err.
ParsedCommandLine parse_command_line(const std::vector<std::string>& args, std::ostream& out,
                                     std::ostream& err);

} // namespace quillet::updater
