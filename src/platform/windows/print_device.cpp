#include "platform/print_device.h"

#include <windows.h>

#include <vector>

namespace quillet::platform {

DevicePoint device_origin_on_paper(void* device_context)
{
    HDC dc = static_cast<HDC>(device_context);
    return {GetDeviceCaps(dc, PHYSICALOFFSETX), GetDeviceCaps(dc, PHYSICALOFFSETY)};
}

bool draw_device_rows(void* device_context, int x, int y, const DeviceRows& rows)
{
    if (rows.width <= 0 || rows.height <= 0 || rows.stride % 4 != 0)
        return false;
    const int colours = rows.bits_per_pixel == 1 ? 2 : rows.bits_per_pixel == 8 ? 256 : 0;
    if (colours == 0 && rows.bits_per_pixel != 24)
        return false;
    std::vector<unsigned char> header(sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD) * size_t(colours));
    auto* info = reinterpret_cast<BITMAPINFO*>(header.data());
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = rows.width;
    info->bmiHeader.biHeight = -rows.height; // top-down, as the rows are held
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = static_cast<WORD>(rows.bits_per_pixel);
    info->bmiHeader.biCompression = BI_RGB;
    info->bmiHeader.biSizeImage = static_cast<DWORD>(rows.stride * size_t(rows.height));
    info->bmiHeader.biClrUsed = static_cast<DWORD>(colours);
    auto* palette = reinterpret_cast<RGBQUAD*>(header.data() + sizeof(BITMAPINFOHEADER));
    for (int i = 0; i < colours; ++i) {
        const auto level = static_cast<BYTE>(colours == 2 ? i * 255 : i);
        palette[i] = RGBQUAD{level, level, level, 0};
    }
    // The DIB's rows must be as wide as its stride says: GDI computes the stride from the width.
    const size_t dib_stride = ((size_t(rows.width) * size_t(rows.bits_per_pixel) + 31) / 32) * 4;
    if (dib_stride != rows.stride)
        return false;
    const int lines = StretchDIBits(static_cast<HDC>(device_context), x, y, rows.width, rows.height, 0, 0,
                                    rows.width, rows.height, rows.data, info, DIB_RGB_COLORS, SRCCOPY);
    return lines != 0 && lines != int(GDI_ERROR);
}

} // namespace quillet::platform
