// The trace of a headless run: one compact JSON line of the program's state per wait.
#pragma once

#include <cstdint>
#include <string>

namespace korvax::host {

// Appends the trace line of wait `wait` (with its newline) to `out`.
void append_trace_line(std::string& out, int64_t wait);

} // namespace korvax::host
