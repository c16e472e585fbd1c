// Windows only: the program's UTF-8 text and the system's UTF-16, both ways, and the system's
// reason for an error code (platform_win32.cpp).
#pragma once

#include <string>

namespace korvax::host {

std::wstring wide_text(const std::string& utf8);
std::string utf8_text(const wchar_t* wide);
// What GetLastError's `code` means, in one line without a full stop.
std::string system_reason(unsigned long code);

} // namespace korvax::host
