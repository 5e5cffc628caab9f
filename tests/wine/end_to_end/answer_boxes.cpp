// Answers the real viewer's boxes under Wine as a user at the keyboard would: each window of the
// viewer's process that comes up owned by another of its windows (a box over the main window) is
// pictured (box-N.bmp in the given folder) and answered with Enter, which presses the button the box
// has in focus, its default. A box still up after that is pressed again. Ends with the viewer, or
// after the limit (status 1).
//   answer_boxes <viewer pid> <picture folder> [limit ms]
// Run it on the viewer's desktop: windows are found there.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

struct Box {
    ULONGLONG seen_at = 0;
    ULONGLONG pressed_at = 0;
    int presses = 0;
};

struct Search {
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK collect(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<Search*>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == search->pid && IsWindowVisible(window) && GetWindow(window, GW_OWNER) != nullptr)
        search->found.push_back(window);
    return TRUE;
}

// The window as it shows on screen, as a 24-bit bottom-up BMP.
bool picture(HWND window, const std::wstring& path)
{
    RECT rect{};
    if (!GetWindowRect(window, &rect))
        return false;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const bool copied = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, old);

    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    const DWORD stride = (DWORD(width) * 3 + 3) & ~3u;
    std::vector<char> pixels(std::size_t(stride) * height);
    const bool read = GetDIBits(memory, bitmap, 0, height, pixels.data(),
                                reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) == height;
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!copied || !read)
        return false;

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + DWORD(pixels.size());
    FILE* out = _wfopen(path.c_str(), L"wb");
    if (out == nullptr)
        return false;
    const bool written = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                         std::fwrite(&info, sizeof info, 1, out) == 1 &&
                         std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
    std::fclose(out);
    return written;
}

void press_enter(HWND window)
{
    SetForegroundWindow(window);
    PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PostMessageW(window, WM_KEYUP, VK_RETURN, 0xC01C0001);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: answer_boxes <viewer pid> <picture folder> [limit ms]\n");
        return 2;
    }
    const DWORD pid = DWORD(std::wcstoul(argv[1], nullptr, 10));
    const std::wstring folder = argv[2];
    const ULONGLONG limit = argc > 3 ? std::wcstoull(argv[3], nullptr, 10) : 300000;
    HANDLE viewer = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (viewer == nullptr) {
        std::fprintf(stderr, "no process %lu\n", pid);
        return 2;
    }
    std::map<HWND, Box> boxes;
    int answered = 0;
    const ULONGLONG start = GetTickCount64();
    // Long enough for the box to take its focus; short against the viewer's own time-outs.
    const ULONGLONG settle_ms = 700, again_ms = 8000;
    while (WaitForSingleObject(viewer, 100) == WAIT_TIMEOUT) {
        const ULONGLONG now = GetTickCount64();
        if (now - start > limit) {
            std::fprintf(stderr, "the viewer was still running after %llu ms\n", limit);
            return 1;
        }
        Search search{pid, {}};
        EnumWindows(collect, reinterpret_cast<LPARAM>(&search));
        for (HWND window : search.found) {
            Box& box = boxes[window];
            if (box.seen_at == 0)
                box.seen_at = now;
            const bool first = box.presses == 0 && now - box.seen_at >= settle_ms;
            const bool again = box.presses > 0 && box.presses < 3 && now - box.pressed_at >= again_ms;
            if (!first && !again)
                continue;
            if (box.presses == 0)
                picture(window, folder + L"\\box-" + std::to_wstring(++answered) + L".bmp");
            press_enter(window);
            box.pressed_at = now;
            ++box.presses;
        }
    }
    CloseHandle(viewer);
    return 0;
}
