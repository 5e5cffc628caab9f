#pragma once

// The updater's command line, as the contract with the viewer spells it.
#include "platform/process.h"
#include "updater/contract.h"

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
    std::int64_t wait_ms = DEFAULT_WAIT_MS;
    std::int64_t grace_ms = DEFAULT_GRACE_MS;
    std::int64_t post_install_wait_ms = DEFAULT_POST_INSTALL_WAIT_MS;
    std::int64_t installer_timeout_ms = DEFAULT_INSTALLER_TIMEOUT_MS;
};

struct ParsedCommandLine {
    std::optional<UpdaterOptions> options; // empty when the program ends at once
    int exit_status = 0;                   // then: 0 after help, USAGE_ERROR_STATUS after an error
};

// args are the UTF-8 arguments after the program name. Help goes to out; usage and an error line
// go to err.
ParsedCommandLine parse_command_line(const std::vector<std::string>& args, std::ostream& out,
                                     std::ostream& err);

} // namespace quillet::updater
