#include "platform/system_folder.h"

// No Windows system folder here.
namespace quillet::platform {

std::optional<std::string> system_folder()
{
    return std::nullopt;
}

} // namespace quillet::platform
