// The trace line: rng, cars, orders, finish, pit base, sign, board, palette and clicks. A line
// is made in a buffer of its own with the digits written two at a time, and appended whole.
#include "host/headless/trace.hpp"

#include "app/snapshot.hpp"
#include "machine/machine.hpp"

#include <cstring>
#include <type_traits>

namespace korvax::host {

namespace {

// The two digits of 0..99, in order.
constexpr char PAIRS[] = "00010203040506070809101112131415161718192021222324252627282930313233"
                         "34353637383940414243444546474849505152535455565758596061626364656667"
                         "6869707172737475767778798081828384858687888990919293949596979899";

// The decimal digits of v at p, written from the last; returns the end. Most values in a line
// are below 10.
template <class T> inline char* put(char* p, T value) {
    using Word = std::conditional_t<(sizeof(T) <= 4), uint32_t, uint64_t>;
    Word v = Word(value);
    if (v < 10) {
        *p = char('0' + v);
        return p + 1;
    }
    int count = 2;
    for (Word rest = v / 100; rest != 0; rest /= 10) ++count;
    char* const end = p + count;
    char* d = end;
    for (; v >= 100; v /= 100) std::memcpy(d -= 2, PAIRS + 2 * (v % 100), 2);
    if (v >= 10)
        std::memcpy(d - 2, PAIRS + 2 * v, 2);
    else
        d[-1] = char('0' + v);
    return end;
}

template <size_t N> char* put(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + (N - 1);
}

template <class T> char* put_list(char* p, const T* values, int count) {
    *p++ = '[';
    for (int i = 0; i < count; ++i) {
        if (i) *p++ = ',';
        p = put(p, values[i]);
    }
    *p++ = ']';
    return p;
}

// A line's most bytes: every number at its longest (a wait 19 digits, the seed 10, the rest
// 16-bit words of 5 and palette levels of 3), each with its comma, and the keys and brackets.
constexpr size_t MOST_LINE = 19 + 10 +
                             6 * (SNAPSHOT_CARS * SNAPSHOT_CAR_FIELDS + 2 * SNAPSHOT_CARS + 10) +
                             4 * 48 + 2 * SNAPSHOT_CARS + 128;

} // namespace

void append_trace_line(std::string& out, int64_t wait) {
    ProgramSnapshot s;
    take_snapshot(s);
    const machine::Display d = machine::display();
    char line[MOST_LINE];
    char* p = put(line, "{\"v\":");
    p = put(p, uint64_t(wait));
    p = put(p, ",\"rng\":");
    p = put(p, s.random_seed);
    p = put(p, ",\"cars\":[");
    for (int i = 0; i < SNAPSHOT_CARS; ++i) {
        if (i) *p++ = ',';
        p = put_list(p, s.cars[i], SNAPSHOT_CAR_FIELDS);
    }
    p = put(p, "],\"order\":");
    p = put_list(p, s.running_order, SNAPSHOT_CARS);
    p = put(p, ",\"draw\":");
    p = put_list(p, s.draw_order, SNAPSHOT_CARS);
    const uint16_t fin[] = {s.race_finished, s.finisher_count};
    p = put(p, ",\"fin\":");
    p = put_list(p, fin, 2);
    p = put(p, ",\"pib\":");
    p = put(p, s.pit_interval_base);
    const uint16_t flag[] = {s.flag_x, s.flag_y, s.flag_countdown};
    p = put(p, ",\"flag\":");
    p = put_list(p, flag, 3);
    const uint16_t board[] = {s.board_line, s.board_countdown};
    p = put(p, ",\"board\":");
    p = put_list(p, board, 2);
    p = put(p, ",\"pal\":");
    p = put_list(p, &d.palette[0][0], 48);
    const uint8_t click[] = {s.left_click, s.right_click};
    p = put(p, ",\"click\":");
    p = put_list(p, click, 2);
    p = put(p, "}\n");
    out.append(line, size_t(p - line));
}

} // namespace korvax::host
