// The system seam on Windows: the performance counter, the process's times, the console's
// control events, and files by their UTF-16 names.
#include "host/common/platform.hpp"
#include "host/common/wide_text.hpp"

#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <share.h>

namespace korvax::host {

std::wstring wide_text(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string utf8_text(const wchar_t* wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
    out.resize(size_t(n - 1));
    return out;
}

std::string system_reason(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = n > 0 && text != nullptr ? utf8_text(text) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    return reason.empty() ? "system error " + std::to_string(code) : reason;
}

int64_t monotonic_ns() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return int64_t(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    const int64_t ticks = c.QuadPart;
    return ticks / frequency * 1000000000 + ticks % frequency * 1000000000 / frequency;
}

ProcessUsage process_usage() {
    FILETIME created, exited, kernel, user;
    ProcessUsage p;
    p.wakeups = -1; // Windows keeps no count of a process's waits
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        auto ns = [](const FILETIME& t) {
            return (int64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) * 100;
        };
        p.cpu_ns = ns(kernel) + ns(user);
    }
    return p;
}

bool stderr_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool make_folder(const std::string& path, std::string& reason) {
    const std::wstring name = wide_text(path);
    if (CreateDirectoryW(name.c_str(), nullptr)) return true;
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    reason = system_reason(error);
    return false;
}

std::FILE* open_for_reading(const std::string& path) {
    return _wfsopen(wide_text(path).c_str(), L"rb", _SH_DENYNO);
}

std::FILE* temporary_file() {
    // In the user's temporary folder (tmpfile() would make it at the root of the drive), deleted
    // by the system when it is closed.
    wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH || GetTempFileNameW(folder, L"kvx", 0, name) == 0) {
        errno = ENOSPC;
        return nullptr;
    }
    HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DeleteFileW(name);
        errno = EACCES;
        return nullptr;
    }
    const int fd = _open_osfhandle(intptr_t(h), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "w+b");
    if (file == nullptr) _close(fd);
    return file;
}

namespace {

// Windows has no SIGHUP; the console closing is numbered as it, so the exit status is the same.
constexpr int HANGUP = 1;

volatile LONG stop_signal = 0;
volatile LONG at_once = 0, at_once_status = 0;
const char* volatile at_once_saying = nullptr;

// Held by HeldStopRequests, and by the handler, which the system runs on a thread of its own:
// a request that comes while it is held waits.
CRITICAL_SECTION& holding() {
    static CRITICAL_SECTION* section = [] {
        auto* s = new CRITICAL_SECTION;
        InitializeCriticalSection(s);
        return s;
    }();
    return *section;
}

[[noreturn]] void end_now(int number) {
    if (at_once_saying != nullptr)
        std::fprintf(stderr, "korvax: stopped by %s %s\n", stop_request_name(number),
                     at_once_saying);
    std::fflush(stderr);
    ExitProcess(UINT(at_once_status >= 0 ? at_once_status : 128 + number));
}

BOOL WINAPI on_console_event(DWORD event) {
    const int number = event == CTRL_C_EVENT       ? SIGINT
                       : event == CTRL_BREAK_EVENT ? SIGTERM
                                                   : HANGUP;
    EnterCriticalSection(&holding());
    if (at_once) end_now(number);
    // A second request: the system's own handling, which ends the process.
    const bool second = InterlockedCompareExchange(&stop_signal, number, 0) != 0;
    LeaveCriticalSection(&holding());
    if (second) return FALSE;
    // After a close the system ends the process once this returns: the run gets the time it
    // has to finish its outputs, and the process leaves by itself before.
    if (number == HANGUP) Sleep(5000);
    return TRUE;
}

} // namespace

void install_stop_requests() {
    // Ctrl+C turned off for the process (started that way) stays off.
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void stop_at_once(int status, const char* saying) {
    HeldStopRequests held;
    at_once_status = status;
    at_once_saying = saying;
    at_once = 1;
    if (stop_signal != 0) end_now(int(stop_signal));
}

void stop_when_asked() {
    at_once = 0;
}

HeldStopRequests::HeldStopRequests() : before_{} {
    EnterCriticalSection(&holding());
}

HeldStopRequests::~HeldStopRequests() {
    LeaveCriticalSection(&holding());
}

int stop_requested() {
    return int(stop_signal);
}

const char* stop_request_name(int number) {
    switch (number) {
    case SIGINT: return "Ctrl+C";
    case SIGTERM: return "Ctrl+Break";
    case HANGUP: return "the console closing";
    default: return "a request";
    }
}

} // namespace korvax::host
