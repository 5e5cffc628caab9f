#include "updater/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>

namespace quillet::updater {
namespace {

// Decimal digits with an optional sign and nothing else: CLI11's own integer reading takes "010"
// as octal, "0x10" as hex and "true" as 1, none of which the viewer ever means.
std::optional<std::int64_t> whole_number(const std::string& text)
{
    const bool negative = !text.empty() && text.front() == '-';
    const size_t digits = !text.empty() && (negative || text.front() == '+') ? 1 : 0;
    if (digits == text.size() ||
        !std::all_of(text.begin() + digits, text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    // from_chars takes a minus sign but no plus sign.
    const char* first = text.data() + (negative ? 0 : digits);
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

const CLI::Validator WholeNumber(
    [](std::string& value) -> std::string {
        return whole_number(value) ? std::string() : "Value " + value + " is not a whole number";
    },
    "", "WHOLE NUMBER");

// CLI11 hands an option the next argument even when that is the next option ("--installer --app x"),
// so a path must not look like an option: such an option was given without its value.
const CLI::Validator NotAnOption(
    [](std::string& value) -> std::string {
        return value.size() > 1 && value[0] == '-' ? "Value " + value + " is an option, not a path"
                                                   : std::string();
    },
    "", "NOT AN OPTION");

} // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& args, std::ostream& out,
                                     std::ostream& err)
{
    CLI::App app{"Quillet Updater", "quillet_updater"};
    std::string pid, wait_ms = std::to_string(DEFAULT_WAIT_MS), grace_ms = std::to_string(DEFAULT_GRACE_MS),
                     post_install_wait_ms = std::to_string(DEFAULT_POST_INSTALL_WAIT_MS),
                     installer_timeout_ms = std::to_string(DEFAULT_INSTALLER_TIMEOUT_MS);
    UpdaterOptions options;
    // A repeated option counts with its last value, as with most command-line tools.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    app.add_option(std::string(OPTION_PID), pid, "Process id of the viewer to wait for")
        ->required()
        ->type_name("INT")
        ->check(WholeNumber);
    app.add_option(std::string(OPTION_INSTALLER), options.installer, "Installer to run")
        ->required()
        ->type_name("PATH")
        ->check(NotAnOption);
    app.add_option(std::string(OPTION_APP), options.app,
                   "The viewer's executable, looked for after installation")
        ->required()
        ->type_name("PATH")
        ->check(NotAnOption);
    app.add_option(std::string(OPTION_WAIT_MS), wait_ms, "How long to wait for the viewer to end")
        ->type_name("INT")
        ->check(WholeNumber)
        ->capture_default_str();
    app.add_option(std::string(OPTION_GRACE_MS), grace_ms,
                   "Pause after the viewer has ended, before the installer starts")
        ->type_name("INT")
        ->check(WholeNumber)
        ->capture_default_str();
    app.add_option(std::string(OPTION_POST_INSTALL_WAIT_MS), post_install_wait_ms,
                   "Pause after a successful installation")
        ->type_name("INT")
        ->check(WholeNumber)
        ->capture_default_str();
    app.add_option(std::string(OPTION_INSTALLER_TIMEOUT_MS), installer_timeout_ms,
                   "Time limit for the installer")
        ->type_name("INT")
        ->check(WholeNumber)
        ->capture_default_str();

    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend()); // CLI11 consumes from the back
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return ParsedCommandLine{std::nullopt, 0};
    } catch (const CLI::ParseError& e) {
        err << app.help() << "Error: " << e.what() << "\n";
        return ParsedCommandLine{std::nullopt, USAGE_ERROR_STATUS};
    }

    options.pid = *whole_number(pid);
    options.wait_ms = *whole_number(wait_ms);
    options.grace_ms = *whole_number(grace_ms);
    options.post_install_wait_ms = *whole_number(post_install_wait_ms);
    options.installer_timeout_ms = *whole_number(installer_timeout_ms);
    return ParsedCommandLine{options, 0};
}

} // namespace quillet::updater
