#pragma once

// What the updater does to processes and files, each step logged.
#include "platform/process.h"
#include "platform/signature.h"
#include "updater/contract.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillet::updater {

using platform::ProcessId;

// Inno Setup's switches: no windows, default answers, no restart, no prompt, no cancel, and
// applications holding files to replace closed (forcibly if need be), with that closing logged.
inline constexpr std::array<std::string_view, 8> INSTALLER_SWITCHES = {
    "/VERYSILENT",        "/SUPPRESSMSGBOXES",       "/NORESTART",           "/SP-", "/NOCANCEL",
    "/CLOSEAPPLICATIONS", "/FORCECLOSEAPPLICATIONS", "/LOGCLOSEAPPLICATIONS"};

using platform::HeldProcess;

// The one way the process tree is ended; replaceable so that a caller can stand in for a kill that
// leaves the process alive, which no real process does for root on Linux.
using KillTree = platform::CommandOutput (*)(const HeldProcess&);
platform::CommandOutput kill_held_tree(const HeldProcess& process);

// Opens the process for this one test.
bool pid_is_running_windows(ProcessId pid);

// Polls the held process every 0.25 s until it is gone or wait_ms has passed; then tests once more.
// The updater opens the viewer once at its start and waits on that, never on the id alone.
bool wait_for_pid_to_exit(const HeldProcess& process, std::int64_t wait_ms);
bool wait_for_pid_to_exit(ProcessId pid, std::int64_t wait_ms);

// Ends the held process's tree (the updater spared) and logs the kill's status and report in
// taskkill's lines. True when the kill reports success.
bool force_kill_pid(const HeldProcess& process, KillTree kill_tree = kill_held_tree);
bool force_kill_pid(ProcessId pid, KillTree kill_tree = kill_held_tree);

// max(1, timeout_ms / 1000) whole seconds.
std::int64_t installer_time_limit_seconds(std::int64_t timeout_ms);

// Runs the installer with INSTALLER_SWITCHES: its status, 97 after a time-out, 98 when it cannot run.
// With trusted, the file is held open from a last check to the installer's end (on Windows no one may
// write, rename or delete it meanwhile): its signature (95 when it
// fails), then its fixed file version, which must be newer than that of the installed program at
// app_path (94 when it is not, or when either cannot be read). A signed older release swapped in
// while the updater waited would otherwise be run.
std::int64_t run_installer(const std::string& installer_path, std::int64_t timeout_ms = 300000,
                           const platform::TrustedIdentity* trusted = nullptr,
                           const std::string& app_path = {});

// Polls every 0.5 s for the file with a size above 0; after the deadline, whether it exists at all.
bool wait_for_app_file(const std::string& app_path, std::int64_t wait_ms = 20000);

} // namespace quillet::updater
