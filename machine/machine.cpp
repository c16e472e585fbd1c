// The machine made of its devices, and the calls the drivers and hosts make on the current one.
#include "machine/devices.hpp"

namespace korvax::machine {

// The bus keeps a pointer to each device attached here, and reset() leaves the bus alone, so
// attaching once serves for the machine's whole life. If two devices claim a port, the one
// attached later answers on it.
Machine::Machine() {
    graphics.attach(bus);
    interrupt_controllers.attach(bus);
    palette.attach(bus);
    mouse.attach(bus);
    reset();
}

void Machine::reset() {
    interrupts_enabled = true;
    graphics.reset();
    interrupt_controllers.reset();
    palette.reset();
    mouse.reset();
    keyboard.reset();
    text.reset();
    // This empties every vector and zeroes the clock and the free-memory figures, so a host sets
    // those after a reset, not before.
    dos.reset();
    settled_for_ = {};
}

void Machine::int18h(Regs& r) {
    switch (r.ah()) {
    case 0x00:
    case 0x01: keyboard.int18h(r); break;
    case 0x11:
    case 0x12:
    case 0x16: text.int18h(r); break;
    case 0x40:
    case 0x41:
    case 0x42: graphics.int18h(r); break;
    default: break;
    }
}

bool Machine::mouse_interrupt_enabled() const {
    return dos.vector(MOUSE_VECTOR_NUMBER).code != nullptr && interrupts_enabled &&
           interrupt_controllers.mouse_line_open() && !mouse.interrupt_held_off();
}

bool Machine::mouse_tick() {
    return mouse_ticks(1) == 1;
}

// Returns how many ticks the handler took, fewer than asked when a gate is shut. A refused tick
// returns before mouse.tick(), so its motion stays pending.
unsigned Machine::mouse_ticks(unsigned ticks) {
    for (unsigned taken = 0; taken < ticks; ++taken) {
        // A gate shut now stays shut for the rest: only the handler runs in between.
        if (!mouse_interrupt_enabled()) return taken;
        // A copy, because the handler may set a new vector while it runs, and settled_for_ must
        // record the one that ran.
        const FarCode handler = dos.vector(MOUSE_VECTOR_NUMBER);
        interrupts_enabled = false; // the CPU takes an interrupt with IF cleared; IRET restores it
        // Say 5 counts are pending, ten ticks are asked for and the handler latches at each run.
        // The first run latches 5, the second latches 0 and settles the mouse, and the third pass
        // hands the remaining 8 ticks to quiet. A newly installed handler has to run once in full
        // first.
        if (handler.quiet != nullptr && mouse.settled() && same_code(handler, settled_for_)) {
            // The lines read as at the handler's last run, and go on doing so: every tick left
            // is the same run again.
            handler.quiet(handler.context, ticks - taken);
            interrupts_enabled = true;
            return ticks;
        }
        // The counters must move before the handler latches them. Motion of 300 takes three ticks:
        // 127, 127 and 46.
        mouse.tick();
        interrupt_controllers.take_mouse_interrupt();
        handler.code(handler.context);
        interrupts_enabled = true;
        // Must follow the handler, whose own port writes clear the settled state.
        mouse.handler_ran();
        settled_for_ = handler;
    }
    return ticks;
}

// One count serves all machines, which keeps their marks distinct. It starts at 1.
uint32_t next_write_mark() {
    static uint32_t last = 0;
    return ++last;
}

Display Machine::display() const {
    Display d{};
    d.graphics_on = graphics.on();
    d.cursor_visible = text.cursor_visible();
    d.cursor_column = text.cursor_column();
    d.cursor_row = text.cursor_row();
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) d.palette[i][c] = palette.levels()[i][c];
    // In this const method the const plane() is chosen. The other overload would mark every plane
    // as written at each look.
    for (int p = 0; p < 4; ++p) d.planes[p] = graphics.plane(p);
    d.planes_generation = graphics.generation();
    d.band_draws = graphics.band_draws();
    d.text = text.cells();
    d.text_generation = text.generation();
    return d;
}

// ---- the current machine ----

namespace {
Machine power_on_machine;
Machine* current = &power_on_machine;
} // namespace

Bus* detail::current_bus = &power_on_machine.bus;

// Both pointers move together, since in() and out() use only current_bus. The machine is not
// owned: switch away before destroying it.
void use_machine(Machine* m) {
    current = m ? m : &power_on_machine;
    detail::current_bus = &current->bus;
}

void int18h(Regs& r) {
    current->int18h(r);
}
void int21h(Regs& r) {
    current->int21h(r);
}
void disable_interrupts() {
    current->interrupts_enabled = false;
}
void enable_interrupts() {
    current->interrupts_enabled = true;
}
uint8_t* plane(int p) {
    return current->graphics.plane(p);
}
uint8_t* plane_to_draw(int p) {
    return current->graphics.plane_to_draw(p);
}
// Bands are 640 bytes, so drew(600, 700) counts bands 0 and 1. Without this call, readers miss
// what was drawn through plane_to_draw().
void drew(unsigned first, unsigned last) {
    current->graphics.drew(first, last);
}

uint32_t clock_seconds() {
    return current->dos.clock;
}
uint32_t free_near_bytes() {
    return current->dos.near_free;
}
uint32_t free_far_bytes() {
    return current->dos.far_free;
}
void console_locate(int column, int row) {
    current->text.locate(column, row);
}
void console_print(const char* text) {
    current->text.print(text);
}

// The host belongs to the current machine and does not follow use_machine().
void attach_host(Host* host) {
    current->host = host;
}
void reset() {
    current->reset();
}
void set_clock_seconds(uint32_t seconds) {
    current->dos.clock = seconds;
}
void set_free_memory(uint32_t near_bytes, uint32_t far_bytes) {
    current->dos.near_free = near_bytes;
    current->dos.far_free = far_bytes;
}

bool push_key(uint16_t key_word) {
    return current->keyboard.push(key_word);
}
int keys_waiting() {
    return current->keyboard.waiting();
}
void set_mouse_buttons(bool left_down, bool right_down) {
    current->mouse.set_buttons(left_down, right_down);
}
void add_mouse_motion(int dx, int dy) {
    current->mouse.add_motion(dx, dy);
}
bool mouse_tick() {
    return current->mouse_tick();
}
unsigned mouse_ticks(unsigned ticks) {
    return current->mouse_ticks(ticks);
}
bool mouse_interrupt_enabled() {
    return current->mouse_interrupt_enabled();
}
unsigned mouse_rate_hz() {
    return current->mouse.rate_hz();
}

Display display() {
    return current->display();
}
void render(uint32_t* pixels) {
    current->render(pixels);
}
int render_indexes(uint8_t* indexes, uint32_t colours[32]) {
    return current->render_indexes(indexes, colours);
}
void palette_rgb(uint32_t colours[16]) {
    current->palette.rgb(colours);
}
void plane_indexes(int first, int count, uint8_t* indexes) {
    current->plane_indexes(first, count, indexes);
}

} // namespace korvax::machine
