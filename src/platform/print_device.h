#pragma once

// Pixels straight onto a printer's device context (a Win32 HDC), Qt-free. Elsewhere there is no
// such context and every call fails.
#include <cstddef>

namespace quillet::platform {

// Rows of device pixels as a top-down device-independent bitmap: 1 bit a pixel (0 black, 1 white,
// the leftmost pixel in the top bit), 8 (grey levels) or 24 (blue, green, red); rows stride bytes
// apart, a multiple of 4.
struct DeviceRows {
    int width = 0;
    int height = 0;
    int bits_per_pixel = 0;
    const unsigned char* data = nullptr;
    std::size_t stride = 0;
};

struct DevicePoint {
    int x = 0;
    int y = 0;
};

// Where the device context's origin lies on the paper, in device pixels from the paper's top-left
// corner (GetDeviceCaps PHYSICALOFFSETX, PHYSICALOFFSETY): the corner of the printable area.
DevicePoint device_origin_on_paper(void* device_context);

// StretchDIBits of rows at (x, y) of device_context, in the context's own pixels, at exactly their
// size: one device pixel for each pixel, so neither GDI nor the driver resamples them, and at the
// rows' own depth, so the device gets no more bytes than they hold. False when the device refuses.
bool draw_device_rows(void* device_context, int x, int y, const DeviceRows& rows);

} // namespace quillet::platform
