#include "platform/version_resource.h"

// Version resources exist only in Windows programs, and the packaged Windows hand-off is the only
// caller; answering "none" makes a wrong call refuse the installer rather than accept it.
namespace quillet::platform {

FileVersion read_file_version(const std::string&, const std::string&)
{
    return {std::nullopt, "Version resources can only be read on Windows.", 0};
}

FileVersion read_held_file_version(void*)
{
    return {std::nullopt, "Version resources can only be read on Windows.", 0};
}

} // namespace quillet::platform
