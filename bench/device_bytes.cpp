#include "device_bytes.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

namespace quillet::bench {

namespace {

std::atomic<std::int64_t> sent{0};
std::atomic<std::int64_t> sent_at[4]{}; // 1, 8, 24, 32 bits a pixel

int depth_slot(int bits_per_pixel)
{
    return bits_per_pixel == 1    ? 0
           : bits_per_pixel == 8  ? 1
           : bits_per_pixel == 24 ? 2
           : bits_per_pixel == 32 ? 3
                                  : -1;
}

decltype(&StretchDIBits) real_stretch_dibits = nullptr;
decltype(&SetDIBitsToDevice) real_set_dibits = nullptr;
decltype(&StretchBlt) real_stretch_blt = nullptr;
decltype(&BitBlt) real_bit_blt = nullptr;

bool is_printer(HDC dc)
{
    return dc && GetDeviceCaps(dc, TECHNOLOGY) == DT_RASPRINTER;
}

std::int64_t dib_bytes(int width, int height, int bits_per_pixel)
{
    return std::int64_t(std::abs(height)) * ((std::int64_t(std::abs(width)) * bits_per_pixel + 31) / 32 * 4);
}

void count(int width, int height, int bits_per_pixel)
{
    const std::int64_t bytes = dib_bytes(width, height, bits_per_pixel);
    sent += bytes;
    if (const int slot = depth_slot(bits_per_pixel); slot >= 0)
        sent_at[slot] += bytes;
}

// The depth of the bitmap selected into a memory device context.
int selected_bitmap_depth(HDC source)
{
    BITMAP bitmap{};
    HGDIOBJ object = GetCurrentObject(source, OBJ_BITMAP);
    return object && GetObjectW(object, sizeof bitmap, &bitmap) ? bitmap.bmBitsPixel : 32;
}

int WINAPI counting_stretch_dibits(HDC dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                                   const VOID* bits, const BITMAPINFO* info, UINT usage, DWORD rop)
{
    if (is_printer(dc) && info)
        count(sw, sh, info->bmiHeader.biBitCount);
    return real_stretch_dibits(dc, x, y, w, h, sx, sy, sw, sh, bits, info, usage, rop);
}

int WINAPI counting_set_dibits(HDC dc, int x, int y, DWORD w, DWORD h, int sx, int sy, UINT start, UINT lines,
                               const VOID* bits, const BITMAPINFO* info, UINT usage)
{
    if (is_printer(dc) && info)
        count(int(w), int(lines), info->bmiHeader.biBitCount);
    return real_set_dibits(dc, x, y, w, h, sx, sy, start, lines, bits, info, usage);
}

BOOL WINAPI counting_stretch_blt(HDC dc, int x, int y, int w, int h, HDC source, int sx, int sy, int sw,
                                 int sh, DWORD rop)
{
    if (is_printer(dc) && source)
        count(sw, sh, selected_bitmap_depth(source));
    return real_stretch_blt(dc, x, y, w, h, source, sx, sy, sw, sh, rop);
}

BOOL WINAPI counting_bit_blt(HDC dc, int x, int y, int w, int h, HDC source, int sx, int sy, DWORD rop)
{
    if (is_printer(dc) && source)
        count(w, h, selected_bitmap_depth(source));
    return real_bit_blt(dc, x, y, w, h, source, sx, sy, rop);
}

// Points every import of module that resolves to real at replacement instead.
bool patch_imports(HMODULE module, void* real, void* replacement)
{
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!directory.VirtualAddress)
        return false;
    for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         import->Name; ++import) {
        for (auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk); thunk->u1.Function;
             ++thunk) {
            if (reinterpret_cast<void*>(thunk->u1.Function) != real)
                continue;
            DWORD protection = 0;
            if (!VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, PAGE_READWRITE, &protection))
                return false;
            thunk->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, protection, &protection);
        }
    }
    return true;
}

template <typename F> bool route(HMODULE gdi, const char* name, F& real, F replacement)
{
    real = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(gdi, name)));
    if (!real)
        return false;
    bool patched = true;
    for (const wchar_t* module : {static_cast<const wchar_t*>(nullptr), L"Qt6PrintSupport.dll"}) {
        HMODULE handle = GetModuleHandleW(module);
        patched =
            handle &&
            patch_imports(handle, reinterpret_cast<void*>(real), reinterpret_cast<void*>(replacement)) &&
            patched;
    }
    return patched;
}

} // namespace

bool count_device_bytes()
{
    HMODULE gdi = GetModuleHandleW(L"gdi32.dll");
    if (!gdi)
        return false;
    bool ok = route(gdi, "StretchDIBits", real_stretch_dibits, &counting_stretch_dibits);
    ok = route(gdi, "SetDIBitsToDevice", real_set_dibits, &counting_set_dibits) && ok;
    ok = route(gdi, "StretchBlt", real_stretch_blt, &counting_stretch_blt) && ok;
    ok = route(gdi, "BitBlt", real_bit_blt, &counting_bit_blt) && ok;
    return ok;
}

std::int64_t device_bytes_sent()
{
    return sent;
}

std::int64_t device_bytes_sent_at(int bits_per_pixel)
{
    const int slot = depth_slot(bits_per_pixel);
    return slot >= 0 ? std::int64_t(sent_at[slot]) : 0;
}

} // namespace quillet::bench
