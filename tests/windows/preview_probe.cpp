// A stand-in for the page of Windows' screensaver settings, for the tests under Wine: a window of
// its own whose client area is the size of that page's preview (152 x 112, magenta where nothing
// is drawn over it). It prints its handle and its client area on the screen, then goes after the
// milliseconds given, and pumps a little longer so that the preview can see it go.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

LRESULT CALLBACK probe_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_ERASEBKGND) {
        RECT r;
        GetClientRect(window, &r);
        HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
        FillRect(reinterpret_cast<HDC>(w), &r, magenta);
        DeleteObject(magenta);
        return 1;
    }
    return DefWindowProcW(window, message, w, l);
}

void pump_for(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(end - now), QS_ALLINPUT);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const DWORD lifetime = argc > 1 ? DWORD(_wtoi(argv[1])) : 5000;
    WNDCLASSW c{};
    c.lpfnWndProc = probe_proc;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"KorvaxPreviewProbe";
    RegisterClassW(&c);
    HWND window = CreateWindowExW(0, c.lpszClassName, L"preview probe", WS_POPUP | WS_VISIBLE, 200,
                                  150, 152, 112, nullptr, nullptr, c.hInstance, nullptr);
    if (window == nullptr) return 1;
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT r;
    GetClientRect(window, &r);
    std::printf("%llu %ld %ld %ld %ld\n", (unsigned long long)(uintptr_t)window, origin.x, origin.y,
                r.right, r.bottom);
    std::fflush(stdout);
    pump_for(lifetime);
    DestroyWindow(window);
    std::printf("gone\n");
    std::fflush(stdout);
    pump_for(1500);
    return 0;
}
