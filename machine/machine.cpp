// The stand-in PC-9801: graphics planes, text screen, mode and GDC ports, analog palette, the two
// interrupt controllers, the bus mouse 8255 and its timer, the keyboard BIOS and the DOS vector
// calls.
#include "machine/machine.hpp"

#include "machine/chargen_art.hpp"
#include "machine/text_art.hpp"

#include <array>
#include <cstring>

namespace korvax::machine {

namespace {

// JIS words of the six box-drawing characters as they sit in a left text cell, in the order of
// art::chargen_box.
constexpr uint16_t BOX_WORDS[6] = {0x240C, 0x260C, 0x300C, 0x340C, 0x380C, 0x3C0C};

struct Chargen {
    uint8_t ank[95][16];
    uint16_t box[6][16];
};

constexpr Chargen make_chargen() {
    Chargen cg{};
    for (int c = 0; c < 95; ++c)
        for (int r = 0; r < 16; ++r)
            cg.ank[c][r] = uint8_t(art::ink_bits(art::chargen_ank[c][r], 0, 8));
    for (int g = 0; g < 6; ++g)
        for (int r = 0; r < 16; ++r)
            cg.box[g][r] = uint16_t(art::ink_bits(art::chargen_box[g][r], 0, 16));
    return cg;
}

constexpr bool chargen_rows_ok() {
    for (auto& glyph : art::chargen_ank)
        for (auto* row : glyph)
            if (art::length(row) != 8) return false;
    for (auto& glyph : art::chargen_box)
        for (auto* row : glyph)
            if (art::length(row) != 16) return false;
    return true;
}
static_assert(chargen_rows_ok(), "character generator rows are 8 (ANK) or 16 (box) pixels wide");

constexpr Chargen CHARGEN = make_chargen();

// spread[b] puts bit 7-i of b into the lowest bit of byte i, so four planes combine into eight
// colour indexes with three shifts and ORs.
constexpr std::array<uint64_t, 256> make_spread() {
    std::array<uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        for (int i = 0; i < 8; ++i)
            if (b & (0x80 >> i)) t[size_t(b)] |= uint64_t(1) << (8 * i);
    return t;
}
constexpr std::array<uint64_t, 256> SPREAD = make_spread();

struct State {
    uint8_t planes[4][PLANE_BYTES];
    TextCell text[TEXT_COLUMNS * TEXT_ROWS];
    bool cursor_visible;
    int console_column, console_row; // 0-based
    uint8_t console_attr;
    uint8_t graphics_mode;
    bool graphics_on;
    bool analog_mode;
    bool retrace;
    bool sensed_empty;
    uint8_t palette_index;
    uint8_t palette[16][3];
    uint8_t master_mask, slave_mask;
    bool mouse_in_service;
    bool interrupts_enabled;
    uint8_t port_c;
    int counter_x, counter_y;
    uint8_t latched_x, latched_y;
    int pending_dx, pending_dy;
    bool left_down, right_down;
    uint8_t rate_code;
    InterruptHandler vectors[256];
    uint16_t keys[KEY_BUFFER_SIZE];
    int key_head, key_count;
    uint32_t clock, near_free, far_free;
};

State state;
Host* host = nullptr;

void set_port_c(uint8_t value) {
    bool latch_rises = (value & 0x80) && !(state.port_c & 0x80);
    state.port_c = value;
    if (latch_rises) { // hold and clear: the counts so far are frozen for reading
        state.latched_x = uint8_t(int8_t(state.counter_x));
        state.latched_y = uint8_t(int8_t(state.counter_y));
        state.counter_x = state.counter_y = 0;
    }
}

uint8_t read_port_a() {
    uint8_t count = (state.port_c & 0x40) ? state.latched_y : state.latched_x;
    uint8_t nibble = (state.port_c & 0x20) ? uint8_t(count >> 4) : uint8_t(count & 0x0F);
    uint8_t lines = 0x50; // middle button and the unused line read as released
    if (!state.left_down) lines |= 0x80;
    if (!state.right_down) lines |= 0x20;
    return uint8_t(lines | nibble);
}

uint8_t read_gdc_status() {
    state.sensed_empty = false;
    state.retrace = host ? host->retrace_level(state.retrace) : !state.retrace;
    return uint8_t(0x04 | (state.retrace ? 0x20 : 0x00)); // FIFO empty, VSYNC in bit 5
}

uint16_t take_key() {
    uint16_t key = state.keys[state.key_head];
    state.key_head = (state.key_head + 1) % KEY_BUFFER_SIZE;
    --state.key_count;
    return key;
}

void fill_text(uint16_t code, uint8_t attr) {
    for (auto& cell : state.text) cell = {code, attr};
}

void put_cell(uint16_t code) {
    if (state.console_column >= TEXT_COLUMNS) {
        state.console_column = 0;
        if (state.console_row < TEXT_ROWS - 1) ++state.console_row;
    }
    state.text[state.console_row * TEXT_COLUMNS + state.console_column] = {code,
                                                                           state.console_attr};
    ++state.console_column;
}

bool is_sjis_lead(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF);
}

// A two-byte Shift-JIS code as the words of its left and right text cells.
uint16_t sjis_left_word(uint8_t s1, uint8_t s2) {
    int row = (s1 >= 0xE0 ? s1 - 0x40 : s1) - 0x81;
    int j1 = row * 2 + 0x21, j2;
    if (s2 >= 0x9F) {
        ++j1;
        j2 = s2 - 0x9F + 0x21;
    } else {
        j2 = s2 - 0x40 + 0x21 - (s2 >= 0x80 ? 1 : 0);
    }
    return uint16_t((j2 << 8) | ((j1 - 0x20) & 0xFF));
}

} // namespace

void reset() {
    std::memset(&state, 0, sizeof state);
    fill_text(0x0000, 0xE1);
    state.cursor_visible = true;
    state.console_attr = 0xE1;
    state.master_mask = 0xBF;
    state.slave_mask = 0xFF;
    state.interrupts_enabled = true;
    state.port_c = 0x10; // mouse interrupt held off until a driver lets it through
}

void attach_host(Host* h) {
    host = h;
}

uint8_t in(uint16_t port) {
    switch (port) {
    case 0xA0: return read_gdc_status();
    case 0x02: return state.master_mask;
    case 0x0A: return state.slave_mask;
    case 0x7FD9: return read_port_a();
    case 0x7FDD: return state.port_c;
    default: return 0xFF;
    }
}

void out(uint16_t port, uint8_t value) {
    switch (port) {
    case 0x00: break; // end of interrupt on the master: the mouse is the slave's
    case 0x08:
        if (value == 0x20) state.mouse_in_service = false;
        break;
    case 0x02: state.master_mask = value; break;
    case 0x0A: state.slave_mask = value; break;
    case 0x6A: state.analog_mode = (value & 0x01) != 0; break;
    case 0x68: break;
    case 0xA8: state.palette_index = value & 0x0F; break;
    case 0xAE: state.palette[state.palette_index][0] = value & 0x0F; break;
    case 0xAA: state.palette[state.palette_index][1] = value & 0x0F; break;
    case 0xAC: state.palette[state.palette_index][2] = value & 0x0F; break;
    case 0x7FDD: set_port_c(value); break;
    case 0x7FDF:
        if (value & 0x80) {
            set_port_c(0); // a mode word clears the outputs
        } else {
            uint8_t bit = uint8_t(1 << ((value >> 1) & 7));
            set_port_c((value & 1) ? uint8_t(state.port_c | bit) : uint8_t(state.port_c & ~bit));
        }
        break;
    case 0xBFDB: state.rate_code = value & 0x03; break;
    default: break;
    }
}

void int18h(Regs& r) {
    switch (r.ah()) {
    case 0x00: // take a key, waiting for one if need be
        while (state.key_count == 0) {
            if (host)
                host->key_stall();
            else
                return;
        }
        r.ax = take_key();
        break;
    case 0x01: // sense: BH = 1 and AX = the key when one waits, nothing taken
        if (state.key_count == 0) {
            if (state.sensed_empty && host) host->key_stall();
            state.sensed_empty = true;
        }
        if (state.key_count > 0) {
            state.sensed_empty = false;
            r.ax = state.keys[state.key_head];
            r.set_bh(1);
        } else {
            r.set_bh(0);
        }
        break;
    case 0x11: state.cursor_visible = true; break;
    case 0x12: state.cursor_visible = false; break;
    case 0x16: fill_text(r.dl(), r.dh()); break;
    case 0x40: state.graphics_on = true; break;
    case 0x41: state.graphics_on = false; break;
    case 0x42: state.graphics_mode = r.ch(); break;
    default: break;
    }
}

void int21h(Regs& r) {
    switch (r.ah()) {
    case 0x25: state.vectors[r.al()] = r.far_code; break;
    case 0x35: r.far_code = state.vectors[r.al()]; break;
    default: break;
    }
}

void disable_interrupts() {
    state.interrupts_enabled = false;
}
void enable_interrupts() {
    state.interrupts_enabled = true;
}
uint8_t* plane(int p) {
    return state.planes[p & 3];
}

uint32_t clock_seconds() {
    return state.clock;
}
uint32_t free_near_bytes() {
    return state.near_free;
}
uint32_t free_far_bytes() {
    return state.far_free;
}

void console_locate(int column, int row) {
    if (column < 1 || column > TEXT_COLUMNS || row < 1 || row > TEXT_ROWS) return;
    state.console_column = column - 1;
    state.console_row = row - 1;
}

void console_print(const char* text) {
    for (auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p) {
        if (*p == '\r') {
            state.console_column = 0;
        } else if (*p == '\n') {
            if (state.console_row < TEXT_ROWS - 1) ++state.console_row;
        } else if (is_sjis_lead(*p) && p[1] != 0) {
            uint16_t left = sjis_left_word(p[0], p[1]);
            ++p;
            if (state.console_column == TEXT_COLUMNS - 1)
                put_cell(0x0020); // no half glyphs at the edge
            put_cell(left);
            put_cell(uint16_t(left | 0x0080));
        } else {
            put_cell(*p);
        }
    }
}

void set_clock_seconds(uint32_t seconds) {
    state.clock = seconds;
}
void set_free_memory(uint32_t near_bytes, uint32_t far_bytes) {
    state.near_free = near_bytes;
    state.far_free = far_bytes;
}

bool push_key(uint16_t key_word) {
    if (state.key_count == KEY_BUFFER_SIZE) return false;
    state.keys[(state.key_head + state.key_count) % KEY_BUFFER_SIZE] = key_word;
    ++state.key_count;
    return true;
}

int keys_waiting() {
    return state.key_count;
}

void set_mouse_buttons(bool left_down, bool right_down) {
    state.left_down = left_down;
    state.right_down = right_down;
}

void add_mouse_motion(int dx, int dy) {
    state.pending_dx += dx;
    state.pending_dy += dy;
}

bool mouse_interrupt_enabled() {
    return state.vectors[MOUSE_VECTOR_NUMBER] != nullptr && state.interrupts_enabled &&
           !state.mouse_in_service && !(state.master_mask & 0x80) && !(state.slave_mask & 0x20) &&
           !(state.port_c & 0x10);
}

bool mouse_tick() {
    if (!mouse_interrupt_enabled()) return false;
    auto piece = [](int& pending) {
        int p = pending > 127 ? 127 : pending < -127 ? -127 : pending;
        pending -= p;
        return p;
    };
    state.counter_x += piece(state.pending_dx);
    state.counter_y += piece(state.pending_dy);
    state.mouse_in_service = true;
    state.interrupts_enabled =
        false; // the CPU takes an interrupt with IF cleared; IRET restores it
    state.vectors[MOUSE_VECTOR_NUMBER]();
    state.interrupts_enabled = true;
    return true;
}

unsigned mouse_rate_hz() {
    return 120u >> state.rate_code;
}

Display display() {
    Display d{};
    d.graphics_on = state.graphics_on;
    d.cursor_visible = state.cursor_visible;
    d.cursor_column = state.console_column;
    d.cursor_row = state.console_row;
    std::memcpy(d.palette, state.palette, sizeof d.palette);
    for (int p = 0; p < 4; ++p) d.planes[p] = state.planes[p];
    d.text = state.text;
    return d;
}

namespace {

// The eight colours of the text screen, by the attribute's G, R, B bits.
constexpr uint32_t TEXT_RGB[8] = {0x000000, 0x0000FF, 0xFF0000, 0xFF00FF,
                                  0x00FF00, 0x00FFFF, 0xFFFF00, 0xFFFFFF};

// Calls plot(pixel index, text colour 0..7) for every ink pixel of the text screen and the cursor.
template <class Plot> void for_each_text_pixel(Plot plot) {
    for (int row = 0; row < TEXT_ROWS; ++row) {
        for (int col = 0; col < TEXT_COLUMNS; ++col) {
            const TextCell& cell = state.text[row * TEXT_COLUMNS + col];
            bool cursor_here =
                state.cursor_visible && row == state.console_row && col == state.console_column;
            bool shown = (cell.attr & 0x01) != 0;
            if (!cursor_here && (!shown || cell.code == 0 || cell.code == 0x20)) continue;
            const uint8_t attr = cell.attr;
            const int ink = (attr >> 5) & 7; // G R B
            uint8_t rows[16] = {};
            if (shown) {
                if ((cell.code >> 8) == 0) {
                    uint8_t c = uint8_t(cell.code);
                    if (c >= 0x20 && c <= 0x7E) std::memcpy(rows, CHARGEN.ank[c - 0x20], 16);
                } else {
                    // A two-byte character: each cell draws its own half, the right one marked
                    // by bit 7 of its low byte.
                    uint16_t base = uint16_t(cell.code & 0xFF7F);
                    bool right_half = (cell.code & 0x0080) != 0;
                    for (int g = 0; g < 6; ++g)
                        if (BOX_WORDS[g] == base)
                            for (int r = 0; r < 16; ++r)
                                rows[r] = uint8_t(right_half ? CHARGEN.box[g][r]
                                                             : CHARGEN.box[g][r] >> 8);
                }
                if (attr & 0x08) rows[15] = 0xFF; // underline
                if (attr & 0x04)
                    for (auto& b : rows) b = uint8_t(~b); // reverse
            }
            if (cursor_here) rows[14] = rows[15] = 0xFF;
            const int base_px = row * 16 * SCREEN_W + col * 8;
            for (int r = 0; r < 16; ++r)
                if (rows[r] != 0)
                    for (int k = 0; k < 8; ++k)
                        if (rows[r] & (0x80 >> k)) plot(base_px + r * SCREEN_W + k, ink);
        }
    }
}

} // namespace

void render(uint32_t* pixels) {
    if (state.graphics_on) {
        // Two pixels per lookup: PAIR_BITS[p][b] puts plane p's bits of the four pixel pairs of
        // byte b into four bytes, the left pixel's bit in the low nibble, so four ORs give the
        // colour indexes of all four pairs and each pair takes both its colours in one store.
        static constexpr auto PAIR_BITS = [] {
            std::array<std::array<uint32_t, 256>, 4> t{};
            for (int p = 0; p < 4; ++p)
                for (int b = 0; b < 256; ++b)
                    for (int j = 0; j < 4; ++j) {
                        if (b & (0x80 >> (2 * j))) t[size_t(p)][size_t(b)] |= 1u << (8 * j + p);
                        if (b & (0x40 >> (2 * j))) t[size_t(p)][size_t(b)] |= 1u << (8 * j + 4 + p);
                    }
            return t;
        }();
        uint32_t rgb[16];
        palette_rgb(rgb);
        // Each entry holds the left pixel's colour first in memory, whatever the byte order.
        uint64_t pairs[256];
        for (int i = 0; i < 256; ++i) {
            const uint32_t pair[2] = {rgb[i & 0x0F], rgb[i >> 4]};
            std::memcpy(&pairs[i], pair, 8);
        }
        const uint8_t *p0 = state.planes[0], *p1 = state.planes[1], *p2 = state.planes[2],
                      *p3 = state.planes[3];
        for (int i = 0; i < PLANE_BYTES; ++i) {
            uint32_t v = PAIR_BITS[0][p0[i]] | PAIR_BITS[1][p1[i]] | PAIR_BITS[2][p2[i]] |
                         PAIR_BITS[3][p3[i]];
            const uint64_t a = pairs[v & 0xFF], b = pairs[(v >> 8) & 0xFF],
                           c = pairs[(v >> 16) & 0xFF], d = pairs[v >> 24];
            uint32_t* out_px = pixels + i * 8;
            std::memcpy(out_px, &a, 8);
            std::memcpy(out_px + 2, &b, 8);
            std::memcpy(out_px + 4, &c, 8);
            std::memcpy(out_px + 6, &d, 8);
        }
    } else {
        std::memset(pixels, 0, sizeof(uint32_t) * SCREEN_W * SCREEN_H);
    }
    for_each_text_pixel([pixels](int at, int ink) { pixels[at] = TEXT_RGB[ink]; });
}

void palette_rgb(uint32_t colours[16]) {
    for (int i = 0; i < 16; ++i) {
        const uint8_t* e = state.palette[i]; // blue, green, red, 4 bits each
        colours[i] = uint32_t(e[2] * 17) << 16 | uint32_t(e[1] * 17) << 8 | uint32_t(e[0] * 17);
    }
}

void plane_indexes(int first, int count, uint8_t* indexes) {
    if (first < 0 || count < 0 || first > PLANE_BYTES - count) return;
    const uint8_t *p0 = state.planes[0], *p1 = state.planes[1], *p2 = state.planes[2],
                  *p3 = state.planes[3];
    for (int i = first; i < first + count; ++i) {
        uint64_t idx = SPREAD[p0[i]] | SPREAD[p1[i]] << 1 | SPREAD[p2[i]] << 2 | SPREAD[p3[i]] << 3;
        std::memcpy(indexes + i * 8, &idx, 8); // byte k is pixel k on a little-endian host
    }
}

int render_indexes(uint8_t* indexes, uint32_t colours[32]) {
    palette_rgb(colours);
    for (int i = 0; i < 8; ++i) colours[16 + i] = TEXT_RGB[i];
    for (int i = 24; i < 32; ++i) colours[i] = 0;
    bool extra = !state.graphics_on;
    if (state.graphics_on) {
        plane_indexes(0, PLANE_BYTES, indexes);
    } else {
        std::memset(indexes, 24, SCREEN_W * SCREEN_H);
    }
    for_each_text_pixel([indexes, &extra](int at, int ink) {
        indexes[at] = uint8_t(16 + ink);
        extra = true;
    });
    return extra ? 32 : 16;
}

} // namespace korvax::machine
