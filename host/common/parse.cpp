// Numbers by one rule, and bad text quoted safely for messages.
#include "host/common/parse.hpp"

#include <cstdlib>

namespace korvax::host {

namespace {

// Text is checked character by character before it becomes a number, and made printable before it
// goes into a message. Both parsers store the result only after the digits and the range have
// passed, so on false the caller's value is untouched. quoted() builds on escaped(), and nothing
// here keeps state.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool parse_whole(std::string_view text, int64_t low, int64_t high, int64_t& value) {
    // Where low is 0 or more the minus stays in the text and fails the digit test; a lone "-"
    // leaves nothing and is refused.
    bool negative = !text.empty() && text[0] == '-' && low < 0;
    if (negative) text.remove_prefix(1);
    if (text.empty()) return false;
    // Magnitudes up to 2^63 fit; anything longer than 19 digits (leading zeros aside) does not.
    uint64_t v = 0;
    for (char c : text) {
        if (!is_digit(c)) return false;
        uint64_t d = uint64_t(c - '0');
        // Tested before multiplying, so v never wraps: at 1844674407370955161 a 5 still fits, a 6
        // does not.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    if (negative) {
        if (v > uint64_t(INT64_MAX) + 1) return false;
        // 2^63 has no positive int64_t to negate, so INT64_MIN is given directly.
        int64_t n = v == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(v);
        if (n < low || n > high) return false;
        value = n;
        return true;
    }
    if (v > uint64_t(INT64_MAX) || int64_t(v) < low || int64_t(v) > high) return false;
    value = int64_t(v);
    return true;
}

bool parse_decimal(std::string_view text, double low, double high, double& value) {
    size_t i = 0;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == 0) return false;
    if (i < text.size() && text[i] == '.') {
        size_t fraction = ++i;
        while (i < text.size() && is_digit(text[i])) ++i;
        if (i == fraction) return false;
    }
    if (i != text.size() || text.size() > 64) return false;
    // strtod needs a terminating zero, which a string_view does not promise.
    const std::string copy(text);
    double v = std::strtod(copy.c_str(), nullptr);
    if (!(v >= low && v <= high)) return false;
    value = v;
    return true;
}

std::string escaped(std::string_view text, size_t limit) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < text.size() && i < limit; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (text.size() > limit) out += "...";
    return out;
}

std::string quoted(std::string_view text, size_t limit) {
    std::string out(1, '\'');
    // Already cut here, so escaped() adds no dots inside the quotes: abcdef with limit 3 gives
    // 'abc'...
    out += escaped(text.substr(0, limit), limit);
    out += '\'';
    if (text.size() > limit) out += "...";
    return out;
}

} // namespace korvax::host
