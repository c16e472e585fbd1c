// The stand-in PC-9801: just the devices the program drives, reached through ports, BIOS and DOS
// calls and the graphics planes, exactly as the drivers would reach the real machine.
#pragma once

#include "machine/bus.hpp"

#include <cstdint>

namespace korvax::machine {

constexpr int SCREEN_W = 640;
constexpr int SCREEN_H = 400;
constexpr int PLANE_BYTES = 32000;
// The planes are marked as drawn in bands of 8 rows, for readers that look for what changed.
constexpr int WRITE_BAND_ROWS = 8, WRITE_BAND_BYTES = WRITE_BAND_ROWS * SCREEN_W / 8;
constexpr int WRITE_BANDS = PLANE_BYTES / WRITE_BAND_BYTES;
static_assert(PLANE_BYTES % WRITE_BAND_BYTES == 0, "whole bands");
constexpr int TEXT_COLUMNS = 80;
constexpr int TEXT_ROWS = 25;
constexpr int KEY_BUFFER_SIZE = 16;
constexpr uint8_t MOUSE_VECTOR_NUMBER = 0x15;

// An interrupt handler as it sits on a vector. The DOS far pointer becomes a plain function, and
// the data segment the handler would have found its variables in becomes the context it is
// called with: it needs nothing of the code it interrupts.
using InterruptHandler = void (*)(void* context);
// What `ticks` runs of a handler in a row amount to when its device has nothing new for any of
// them: the same lines as at its last run, no count. A handler that has one lets the machine
// give such a run of ticks in one call; one without runs at every tick.
using QuietTicks = void (*)(void* context, unsigned ticks);
struct FarCode {
    InterruptHandler code = nullptr;
    void* context = nullptr;
    QuietTicks quiet = nullptr;
};

// x86 register file as the BIOS and DOS calls see it.
struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    // A far code pointer: DS:DX into INT 21h function 25h, ES:BX out of function 35h.
    FarCode far_code;
    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t al() const { return uint8_t(ax); }
    uint8_t bh() const { return uint8_t(bx >> 8); }
    uint8_t ch() const { return uint8_t(cx >> 8); }
    uint8_t dl() const { return uint8_t(dx); }
    uint8_t dh() const { return uint8_t(dx >> 8); }
    void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
    void set_bh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
};

// What a host gives the machine: time and a place to wait. Input and the display are pushed and
// pulled through the functions below.
struct Host {
    virtual ~Host() = default;
    // The program read the GDC status port and saw `previous` (true: in retrace) last time.
    // Return the retrace level now; a host on real time sleeps until it differs from `previous`.
    virtual bool retrace_level(bool previous) = 0;
    // The program sensed the key buffer empty twice with nothing in between: it is waiting for
    // a key. The host may block here until input arrives.
    virtual void key_stall() = 0;
};

// Thrown by a host from inside a machine access to end the run at once.
struct Stop {};

// ---- the machine ----
// One Machine (machine/devices.hpp) is made of its devices; every call below reaches the current
// one. At start the current one is a machine of the process's own.
class Machine;
void use_machine(Machine* machine); // nullptr: back to the process's own

// ---- the bus: ports, BIOS, DOS, interrupt flag, memory ----
namespace detail {
extern Bus* current_bus; // the bus of the current machine
}
// Written out here, so that each driver's call reaches the port's device directly.
inline uint8_t in(uint16_t port) {
    return detail::current_bus->in(port);
}
inline void out(uint16_t port, uint8_t value) {
    detail::current_bus->out(port, value);
}
void int18h(Regs& r);
void int21h(Regs& r);
void disable_interrupts();
void enable_interrupts();
uint8_t* plane(int p); // graphics plane p (0..3) at A800h, B000h, B800h, E000h
// The same for a driver that then says which bytes it drew in: plane offsets first..last.
uint8_t* plane_to_draw(int p);
void drew(unsigned first, unsigned last);

// Calendar clock in seconds, and free memory, as DOS would report them.
uint32_t clock_seconds();
uint32_t free_near_bytes();
uint32_t free_far_bytes();

// Console text output: 1-based column and row; a position outside the screen is ignored.
void console_locate(int column, int row);
void console_print(const char* text);

// ---- the host's side ----
void attach_host(Host* host); // nullptr detaches
void reset();                 // power on: every device as the machine starts
void set_clock_seconds(uint32_t seconds);
void set_free_memory(uint32_t near_bytes, uint32_t far_bytes);

bool push_key(uint16_t key_word); // false when the 16-key buffer is full and the key is lost
int keys_waiting();
void set_mouse_buttons(bool left_down, bool right_down);
void add_mouse_motion(int dx, int dy);
// One tick of the bus-mouse timer: hands the counters the next piece of motion (at most 127 per
// axis) and raises the mouse interrupt if it is enabled. Returns whether the handler ran.
bool mouse_tick();
// `ticks` ticks in a row, as that many calls of mouse_tick(): returns how many the handler took.
// Ticks on which nothing has changed for the handler since its last run cost one call together.
unsigned mouse_ticks(unsigned ticks);
bool mouse_interrupt_enabled();
unsigned mouse_rate_hz(); // 120, 60, 30 or 15 from the rate port

// ---- what the display shows ----
struct TextCell {
    uint16_t code;
    uint8_t attr;
};
// A mark never given before: a device marks its writes with one, so that a reader of another
// machine or of an earlier power-on never takes what it saw there for what is there now.
uint32_t next_write_mark();

struct Display {
    bool graphics_on;
    bool cursor_visible;
    int cursor_column, cursor_row; // 0-based
    uint8_t palette[16][3];        // levels 0..15 as last written: blue, green, red
    const uint8_t* planes[4];
    // While planes_generation is the same, a band of WRITE_BAND_ROWS rows whose count in
    // band_draws is the same has not been drawn in since.
    uint32_t planes_generation;
    const uint32_t* band_draws; // WRITE_BANDS
    const TextCell* text;       // 80 x 25
    uint32_t text_generation;   // while it is the same, so are the cells
};
Display display();
// The picture the machine shows: 640 x 400 pixels, 0x00RRGGBB, row after row.
void render(uint32_t* pixels);
// The same picture as colour indexes: 0..15 the graphics through the palette, 16..23 the text
// screen's eight colours, 24 black while the graphics are off. Fills `colours` (0x00RRGGBB) and
// returns how many of its entries the picture may use: 16, or 32 when the text screen shows.
int render_indexes(uint8_t* indexes, uint32_t colours[32]);
// The 16 palette entries as shown, 0x00RRGGBB (levels x 17).
void palette_rgb(uint32_t colours[16]);
// n colour indexes 0..15 as pixels through `colours` (0x00RRGGBB), by the fastest path.
void index_pixels(const uint8_t* indexes, int n, const uint32_t colours[16], uint32_t* out);
// The graphics alone as colour indexes 0..15, for plane bytes [first, first + count): eight
// pixels a byte, written to indexes[8 * first] on.
void plane_indexes(int first, int count, uint8_t* indexes);

} // namespace korvax::machine
