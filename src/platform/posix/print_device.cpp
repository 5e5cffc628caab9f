#include "platform/print_device.h"

// No Win32 device context exists here: the print job paints through Qt's engines instead, so these
// are never reached; they fail as a context Windows does not know would.
namespace quillet::platform {

DevicePoint device_origin_on_paper(void*)
{
    return {};
}

bool draw_device_rows(void*, int, int, const DeviceRows&)
{
    return false;
}

} // namespace quillet::platform
