// Numbers by one rule, and bad text quoted safely for messages.
#include "host/common/parse.hpp"

#include <bit>
#include <cmath>

namespace korvax::host {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A whole number of up to 352 bits, as much as a decimal's 64 digits and the shifts below take.
struct Wide {
    static constexpr int WORDS = 11;
    uint32_t w[WORDS] = {}; // least significant first

    void times_ten_plus(uint32_t digit) {
        uint64_t carry = digit;
        for (uint32_t& x : w) {
            carry += uint64_t(x) * 10;
            x = uint32_t(carry);
            carry >>= 32;
        }
    }
    void shift_left(int bits) {
        const int words = bits / 32, rest = bits % 32;
        for (int i = WORDS - 1; i >= 0; --i) {
            uint64_t v = i - words >= 0 ? uint64_t(w[i - words]) << rest : 0;
            if (rest > 0 && i - words - 1 >= 0) v |= w[i - words - 1] >> (32 - rest);
            w[i] = uint32_t(v);
        }
    }
    int bits() const {
        for (int i = WORDS - 1; i >= 0; --i)
            if (w[i] != 0) return 32 * i + int(std::bit_width(w[i]));
        return 0;
    }
    bool at_least(const Wide& o) const {
        for (int i = WORDS - 1; i >= 0; --i)
            if (w[i] != o.w[i]) return w[i] > o.w[i];
        return true;
    }
    void subtract(const Wide& o) {
        int64_t borrow = 0;
        for (int i = 0; i < WORDS; ++i) {
            int64_t v = int64_t(w[i]) - o.w[i] - borrow;
            borrow = v < 0;
            w[i] = uint32_t(v);
        }
    }
};

// The double nearest to `digits` / 10^`scale` (up to 64 digits), halfway cases to the even one,
// as a correctly rounding strtod makes it: the quotient of the two whole numbers to 53 bits,
// rounded by its remainder.
double nearest_double(std::string_view digits, int scale) {
    Wide n, d;
    d.w[0] = 1;
    for (char c : digits) n.times_ten_plus(uint32_t(c - '0'));
    for (int i = 0; i < scale; ++i) d.times_ten_plus(0);
    if (n.bits() == 0) return 0.0;
    // n / d lies in [2^(e-1), 2^(e+1)) for e = bits(n) - bits(d): n * 2^s / d in [2^52, 2^54),
    // and once more a place lower where the quotient has a bit too many.
    int s = 53 - (n.bits() - d.bits());
    for (;;) {
        Wide num = n, den = d;
        if (s > 0) num.shift_left(s);
        else den.shift_left(-s);
        uint64_t q = 0;
        for (int bit = 54; bit >= 0; --bit) {
            Wide part = den;
            part.shift_left(bit);
            if (num.at_least(part)) {
                num.subtract(part);
                q |= uint64_t(1) << bit;
            }
        }
        if (q >= uint64_t(1) << 53) {
            --s;
            continue;
        }
        num.shift_left(1); // twice the remainder against the divisor: past half, or half and odd
        if (num.at_least(den)) {
            num.subtract(den);
            if (num.bits() != 0 || (q & 1) != 0) ++q;
        }
        return std::ldexp(double(q), -s);
    }
}

} // namespace

bool parse_whole(std::string_view text, int64_t low, int64_t high, int64_t& value) {
    bool negative = !text.empty() && text[0] == '-' && low < 0;
    if (negative) text.remove_prefix(1);
    if (text.empty()) return false;
    // Magnitudes up to 2^63 fit; anything longer than 19 digits (leading zeros aside) does not.
    uint64_t v = 0;
    for (char c : text) {
        if (!is_digit(c)) return false;
        uint64_t d = uint64_t(c - '0');
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    if (negative) {
        if (v > uint64_t(INT64_MAX) + 1) return false;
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
    const size_t point = text.find('.');
    std::string digits(text.substr(0, point));
    int scale = 0;
    if (point != std::string_view::npos) {
        digits += text.substr(point + 1);
        scale = int(text.size() - point - 1);
    }
    const double v = nearest_double(digits, scale);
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
    out += escaped(text.substr(0, limit), limit);
    out += '\'';
    if (text.size() > limit) out += "...";
    return out;
}

} // namespace korvax::host
