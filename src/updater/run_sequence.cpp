#include "updater/run_sequence.h"

#include "updater/log.h"
#include "updater/paths.h"
#include "updater/result_file.h"
#include "updater/update_lock.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <thread>

namespace quillet::updater {
namespace {

// max(ms, 0) as seconds with two decimals ("1.80"), independent of any locale.
std::string seconds_text(std::int64_t ms)
{
    char buffer[64];
    const double seconds = static_cast<double>(std::max<std::int64_t>(ms, 0)) / 1000.0;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 2);
    return std::string(buffer, result.ptr);
}

void pause_ms(std::int64_t ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Installer statuses are whole Windows exit codes; the process reports their low 32 bits.
int exit_status(std::int64_t status)
{
    return static_cast<int>(static_cast<std::uint32_t>(status));
}

int run_steps(const UpdaterOptions& options, KillTree kill_tree, const platform::TrustedIdentity* trusted,
              const UpdateLock& lock)
{
    const std::string installer = absolute_resolved(options.installer);
    const std::string app = absolute_resolved(options.app);
    log("Updater started. pid=" + std::to_string(options.pid) + ", installer=" + installer + ", app=" + app);

    if (lock.state() == UpdateLock::State::busy) {
        log("Another update is already running.");
        return ALREADY_RUNNING_STATUS;
    }
    if (lock.state() == UpdateLock::State::unavailable) {
        // Refusing here would let whoever blocks the lock block every update.
        log("Could not take the update lock: " + lock.problem() + ". Going on without it.");
    }

    if (!std::filesystem::exists(path_from_utf8(installer))) {
        log("Installer not found.");
        return INSTALLER_MISSING_STATUS;
    }

    // Opened once: when the viewer has ended its id may pass to another process, which must be
    // neither waited for nor killed.
    const HeldProcess viewer(options.pid);
    if (!wait_for_pid_to_exit(viewer, options.wait_ms)) {
        log("Timed out waiting for main app to close. Trying force kill.");
        force_kill_pid(viewer, kill_tree); // its verdict matters less than whether the viewer goes
        if (!wait_for_pid_to_exit(viewer, AFTER_KILL_WAIT_MS)) {
            log("Main app is still running after force kill attempt.");
            return STILL_RUNNING_STATUS;
        }
    }

    log("Waiting grace period before installer: " + seconds_text(options.grace_ms) + "s");
    pause_ms(options.grace_ms);

    const std::int64_t status = run_installer(installer, options.installer_timeout_ms, trusted, app);
    if (status != 0) {
        log("Installer failed with code " + std::to_string(status));
        return exit_status(status);
    }

    log("Waiting after installation before finishing: " + seconds_text(options.post_install_wait_ms) + "s");
    pause_ms(options.post_install_wait_ms);

    wait_for_app_file(app, APP_FILE_WAIT_MS); // the user reopens the viewer either way
    log("Installer finished. App will be reopened manually by the user.");
    return 0;
}

int fatal(const char* description)
{
    const std::string line = std::string("Fatal updater error: ") + description;
    log(line);
    if (!usable_log_file().empty()) // otherwise the log itself went to the error stream
        std::cerr << line << std::endl;
    return FATAL_ERROR_STATUS;
}

} // namespace

int run_updater(const UpdaterOptions& options, KillTree kill_tree, const platform::TrustedIdentity* trusted)
{
    // Taken before anything else and held until the result is written.
    const UpdateLock lock;
    int status = FATAL_ERROR_STATUS;
    try {
        status = run_steps(options, kill_tree, trusted, lock);
    } catch (const std::exception& e) {
        status = fatal(e.what());
    } catch (...) {
        status = fatal("unknown failure");
    }
    // The update that holds the lock writes the result when it ends; one that found it held has
    // nothing to say to the viewer, and writing would replace what that update is about to leave.
    if (lock.state() != UpdateLock::State::busy)
        write_result_file(static_cast<std::uint32_t>(status));
    return status;
}

int updater_main(const std::vector<std::string>& args, const platform::TrustedIdentity* trusted)
{
    try {
        const ParsedCommandLine parsed = parse_command_line(args, std::cout, std::cerr);
        if (!parsed.options)
            return parsed.exit_status;
        return run_updater(*parsed.options, kill_held_tree, trusted);
    } catch (const std::exception& e) {
        const int status = fatal(e.what());
        write_result_file(static_cast<std::uint32_t>(status));
        return status;
    }
}

} // namespace quillet::updater
