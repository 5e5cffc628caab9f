#pragma once

// One run of the updater, from the parsed command line to its exit status.
#include "updater/command_line.h"
#include "updater/process_control.h"

namespace quillet::updater {

// Waits for the viewer (killing it if need be), runs the installer, waits for the program file.
// Every ending is logged and recorded in the result file; an unexpected failure is logged as fatal
// and gives FATAL_ERROR_STATUS. A second updater while one runs ends with ALREADY_RUNNING_STATUS
// and leaves the result file to the running one.
// With trusted (packaged Windows builds), the installer's signature is checked again just before
// it starts.
int run_updater(const UpdaterOptions& options, KillTree kill_tree = kill_held_tree,
                const platform::TrustedIdentity* trusted = nullptr);

// The updater's whole life from its UTF-8 arguments (without the program name).
int updater_main(const std::vector<std::string>& args, const platform::TrustedIdentity* trusted = nullptr);

} // namespace quillet::updater
