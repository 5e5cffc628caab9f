#include "updater/process_control.h"

#include "platform/version_resource.h"
#include "updater/log.h"
#include "updater/paths.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <thread>
#include <vector>

namespace quillet::updater {
namespace {

using Clock = std::chrono::steady_clock;

// now + ms, saturating, so that an enormous value from the command line waits "forever" rather than
// wrapping into the past, and a very negative one does not wrap into the future.
Clock::time_point deadline_after_ms(std::int64_t ms)
{
    const auto now = Clock::now();
    if (ms <= 0)
        return now;
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
    if (ms >= room.count())
        return Clock::time_point::max();
    return now + std::chrono::milliseconds(ms);
}

std::string trimmed(const std::string& text)
{
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Why the held installer may not run for its version, or empty when it is newer than the installed
// program. Nothing read is trusted further than the numbers of the version resources.
std::string installer_version_refusal(void* open_file, const std::string& app_path)
{
    const std::string failed = "Installer version check failed: ";
    const platform::FileVersion offered = platform::read_held_file_version(open_file);
    if (!offered.version)
        return failed + offered.description;
    const platform::FileVersion installed =
        platform::read_file_version(app_path, "The installed program's version");
    if (!installed.version)
        return failed + "the installed program's version could not be read (" + app_path +
               "): " + installed.description;
    if (offered.value <= installed.value)
        return failed + "the installer's version " + *offered.version + " is not newer than the installed " +
               *installed.version + ".";
    log("Installer version " + *offered.version + " is newer than the installed " + *installed.version + ".");
    return {};
}

} // namespace

bool pid_is_running_windows(ProcessId pid)
{
    return platform::process_is_running(pid);
}

platform::CommandOutput kill_held_tree(const HeldProcess& process)
{
    return process.kill_tree();
}

bool wait_for_pid_to_exit(ProcessId pid, std::int64_t wait_ms)
{
    const HeldProcess process(pid);
    return wait_for_pid_to_exit(process, wait_ms);
}

bool wait_for_pid_to_exit(const HeldProcess& process, std::int64_t wait_ms)
{
    const ProcessId pid = process.pid();
    const auto deadline = deadline_after_ms(wait_ms);
    while (Clock::now() < deadline) {
        if (!process.is_running()) {
            log("PID " + std::to_string(pid) + " is no longer running.");
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const bool still_running = process.is_running();
    log("Timeout waiting for PID " + std::to_string(pid) +
        ". still_running=" + (still_running ? "True" : "False"));
    return !still_running;
}

bool force_kill_pid(ProcessId pid, KillTree kill_tree)
{
    const HeldProcess process(pid);
    return force_kill_pid(process, kill_tree);
}

bool force_kill_pid(const HeldProcess& process, KillTree kill_tree)
{
    log("Trying to force kill pid=" + std::to_string(process.pid()));
    try {
        const platform::CommandOutput result = kill_tree(process);
        log("taskkill exit code: " + std::to_string(result.exit_code));
        if (!result.out.empty())
            log("taskkill stdout: " + trimmed(result.out));
        if (!result.err.empty())
            log("taskkill stderr: " + trimmed(result.err));
        return result.exit_code == 0;
    } catch (const std::exception& e) {
        log(std::string("taskkill exception: ") + e.what());
        return false;
    }
}

std::int64_t installer_time_limit_seconds(std::int64_t timeout_ms)
{
    const std::int64_t seconds = timeout_ms / 1000; // below 1000 ms, signs do not matter: 1 s applies
    return seconds < 1 ? 1 : seconds;
}

std::int64_t run_installer(const std::string& installer_path, std::int64_t timeout_ms,
                           const platform::TrustedIdentity* trusted, const std::string& app_path)
{
    std::vector<std::string> command{installer_path};
    std::string shown = installer_path;
    for (const auto flag : INSTALLER_SWITCHES) {
        command.emplace_back(flag);
        shown += ' ';
        shown += flag;
    }
    log("Running installer directly: " + shown);
    try {
        platform::StartCheck check;
        std::int64_t refused_status = INSTALLER_REJECTED;
        if (trusted) {
            // The viewer checked this file when it arrived; what runs is what is at the path now.
            check = [trusted, &app_path, &refused_status](const std::string& path,
                                                          void* open_file) -> std::string {
                const platform::SignatureVerdict verdict =
                    platform::verify_installer_signature(path, *trusted, open_file);
                if (!verdict.trusted)
                    return "Installer signature check failed: " + verdict.description;
                log("Installer signature verified.");
                if (!verdict.note.empty())
                    log("Installer signature note: " + verdict.note);
                refused_status = INSTALLER_NOT_NEWER;
                return installer_version_refusal(open_file, app_path);
            };
        }
        const platform::TimedRun run =
            platform::run_with_time_limit(command, installer_time_limit_seconds(timeout_ms), check);
        if (run.refused) {
            log(run.refusal);
            return refused_status;
        }
        if (run.timed_out) {
            log("Installer timed out.");
            return INSTALLER_TIMED_OUT;
        }
        log("Installer exit code: " + std::to_string(run.exit_code));
        return run.exit_code;
    } catch (const std::exception& e) {
        log(std::string("Failed to start installer: ") + e.what());
        return INSTALLER_NOT_STARTED;
    }
}

bool wait_for_app_file(const std::string& app_path, std::int64_t wait_ms)
{
    const std::filesystem::path path = path_from_utf8(app_path);
    const auto deadline = deadline_after_ms(wait_ms);
    while (Clock::now() < deadline) {
        // A failing existence test is not ours to handle: it ends the run as a fatal error.
        if (std::filesystem::exists(path)) {
            std::error_code error;
            const auto size = std::filesystem::file_size(path, error);
            if (error) {
                log("Error reading app file info: " + error.message());
            } else if (size > 0) {
                log("App file is present after install: " + app_path + " (" + std::to_string(size) +
                    " bytes)");
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    log("Timed out waiting for app file after install: " + app_path);
    return std::filesystem::exists(path);
}

} // namespace quillet::updater
