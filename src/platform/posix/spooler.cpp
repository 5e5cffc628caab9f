#include "platform/spooler.h"

// No Windows spooler here: both calls fail, so the toolkit's printers (CUPS) are used alone.
namespace quillet::platform {

std::optional<std::string> spooler_default_printer()
{
    return std::nullopt;
}

std::optional<std::vector<std::string>> spooler_printers()
{
    return std::nullopt;
}

} // namespace quillet::platform
