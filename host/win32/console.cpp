// The process as Windows starts it: a program without a console of its own, whose standard
// streams are whatever its starter gave it, and whose arguments come as UTF-16.
#include "host/common/wide_text.hpp"
#include "host/win32/win32_host.hpp"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace korvax::host {

namespace {

bool usable(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

} // namespace

std::vector<std::string> windows_arguments(int argc, wchar_t** argv) {
    // Started from a console with nothing redirected, the program writes to that console; where
    // a stream was given (a file, a pipe), it stays.
    const bool out = usable(STD_OUTPUT_HANDLE), err = usable(STD_ERROR_HANDLE);
    if ((!out || !err) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!out) std::freopen("CONOUT$", "w", stdout);
        if (!err) std::freopen("CONOUT$", "w", stderr);
    }
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(utf8_text(argv[i]));
    return args;
}

bool started_as_scr() {
    wchar_t name[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameW(nullptr, name, MAX_PATH);
    if (n < 4 || n >= MAX_PATH) return false;
    return CompareStringOrdinal(name + n - 4, 4, L".scr", 4, TRUE) == CSTR_EQUAL;
}

} // namespace korvax::host
