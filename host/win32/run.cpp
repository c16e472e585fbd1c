// The Windows hosts' runs: the window of its own, and the screensaver's three calls.
#include "host/common/platform.hpp"
#include "host/win32/settings.hpp"
#include "host/win32/win32_host.hpp"
#include "host/win32/window_host.hpp"

#include <windows.h>

#include <cstdio>

namespace korvax::host {

namespace {

// Runs the program in a host of `role` until it ends or the host stops it.
int run_in(Role role, const Options& options, ProgramEntry entry, HWND parent) {
    const double hz = options.hz_display ? display_rate(options.hz) : options.hz;
    WindowHost host(role, options, hz);
    if (!host.open(options, parent)) return 1;
    return run_paced(host.pacer(), options, entry, hz);
}

} // namespace

int run_window(const Options& options, ProgramEntry entry) {
    return run_in(Role::window, options, entry, nullptr);
}

int run_screensaver(const ScreensaverCall& call, ProgramEntry entry) {
    using Kind = ScreensaverCall::Kind;
    if (call.kind == Kind::settings) return run_settings_dialog(call.window);
    Options options;
    apply_settings(load_settings(), options);
    if (call.kind == Kind::preview) {
        HWND parent = reinterpret_cast<HWND>(uintptr_t(call.window));
        if (!IsWindow(parent)) {
            std::fprintf(stderr, "korvax: there is no window %llu to show the preview in\n",
                         (unsigned long long)call.window);
            return 1;
        }
        return run_in(Role::preview, options, entry, parent);
    }
    // One screensaver at a time: Windows may start a second while the first still runs.
    HANDLE running = CreateMutexW(nullptr, FALSE, L"Local\\KORVAX-screensaver");
    if (running != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(running);
        return 0;
    }
    const int status = run_in(Role::saver, options, entry, nullptr);
    if (running != nullptr) CloseHandle(running);
    return status;
}

} // namespace korvax::host
