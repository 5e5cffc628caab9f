#include "platform/spooler.h"

// No Windows spooler here: every call fails, so the toolkit's printers (CUPS) are used alone.
namespace quillet::platform {

std::optional<std::string> spooler_default_printer()
{
    return std::nullopt;
}

std::optional<std::vector<std::string>> spooler_printers()
{
    return std::nullopt;
}

std::optional<int> spooler_max_copies(const std::string&)
{
    return std::nullopt;
}

std::optional<bool> spooler_colour_device(const std::string&)
{
    return std::nullopt;
}

std::optional<DeviceResolution> spooler_default_resolution(const std::string&)
{
    return std::nullopt;
}

} // namespace quillet::platform
