// One rule for every number the host reads, on the command line and in the input script, and one
// way to show a bad piece of text in a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvax::host {

// A whole number written in decimal digits and nothing else: no space, no plus sign, no "0x", no
// exponent; a minus sign in front only where `low` is negative. False when the text is anything
// else or the number lies outside low..high.
bool parse_whole(std::string_view text, int64_t low, int64_t high, int64_t& value);

// A decimal number by the same rule, with an optional fraction: digits, then perhaps a point and
// more digits ("56.424"). No sign, space or exponent.
bool parse_decimal(std::string_view text, double low, double high, double& value);

// `text` as a message shows it: anything but printable ASCII written as \xNN (a backslash as \\),
// cut to at most `limit` characters of the text with "..." after it.
std::string escaped(std::string_view text, size_t limit = 40);
// The same in single quotes (the "..." after the closing quote).
std::string quoted(std::string_view text, size_t limit = 40);

} // namespace korvax::host
