// No allocation after start-up: every allocation of the process is counted while 100,000 race and
// board frames run on virtual time with no outputs, mouse and keys coming in; there must be none.
// malloc and operator new are replaced in this program alone, so no sanitizer build runs it.
#include "app/program.hpp"
#include "host/headless/headless.hpp"
#include "race/cars.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {
bool counting = false;
long long allocations = 0;
void count() {
    if (counting) ++allocations;
}
} // namespace

extern "C" {
void* malloc(size_t size) {
    count();
    return __libc_malloc(size);
}
void* calloc(size_t count_, size_t size) {
    count();
    return __libc_calloc(count_, size);
}
void* realloc(void* p, size_t size) {
    count();
    return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) {
    count();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    count();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** p, size_t alignment, size_t size) {
    count();
    *p = __libc_memalign(alignment, size);
    return *p ? 0 : ENOMEM;
}
void free(void* p) {
    __libc_free(p);
}
}

void* operator new(size_t size) {
    if (void* p = malloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, std::align_val_t a) {
    if (void* p = aligned_alloc(size_t(a), size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t a) {
    return operator new(size, a);
}
void operator delete(void* p) noexcept {
    free(p);
}
void operator delete[](void* p) noexcept {
    free(p);
}
void operator delete(void* p, size_t) noexcept {
    free(p);
}
void operator delete[](void* p, size_t) noexcept {
    free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    free(p);
}

namespace {

using namespace korvax;
using host::InputEvent;

constexpr int64_t FIRST = 1000, FRAMES = 100000; // counted: waits FIRST+1 .. FIRST+FRAMES

struct Counter : host::WaitWatcher {
    uint32_t last_sum = 0;
    int64_t race_frames = 0, board_frames = 0;
    void after_wait(int64_t wait) override {
        if (wait == FIRST) counting = true;
        uint32_t sum = 0;
        for (const CarState& c : race.cars) sum += c.lap_pos + c.hold;
        if (counting) ++(sum != last_sum ? race_frames : board_frames);
        last_sum = sum;
        if (wait == FIRST + FRAMES) counting = false;
    }
};

InputEvent event(int64_t wait, InputEvent::Kind kind) {
    InputEvent e;
    e.wait = wait;
    e.kind = kind;
    return e;
}

} // namespace

int main() {
    // The count sees both kinds (called through pointers the compiler cannot see through).
    static void* (*volatile c_allocate)(size_t) = malloc;
    static void* (*volatile cpp_allocate)(size_t) = ::operator new;
    counting = true;
    free(c_allocate(16));
    ::operator delete(cpp_allocate(16));
    counting = false;
    if (allocations != 2) {
        std::printf("the count of allocations does not work: %lld of 2 seen\n", allocations);
        return 1;
    }
    allocations = 0;
    // The board opens every 2000 waits and stands for 700; the mouse moves and a button is held
    // now and then; keys without a character come and are ignored.
    std::vector<InputEvent> events;
    for (int64_t t = 500; t < FIRST + FRAMES; t += 2000) {
        InputEvent tab = event(t, InputEvent::Kind::Key);
        tab.key_word = 0x0F09;
        events.push_back(tab);
        InputEvent down = event(t + 700, InputEvent::Kind::Button), up = down;
        down.left = up.left = true;
        down.down = true;
        up.wait = t + 703;
        events.push_back(down);
        events.push_back(up);
        InputEvent move = event(t + 900, InputEvent::Kind::Move);
        move.dx = 300;
        move.dy = -200;
        events.push_back(move);
        InputEvent f1 = event(t + 1000, InputEvent::Kind::Key);
        f1.key_word = 0x6200;
        events.push_back(f1);
    }
    host::Options o;
    o.headless = true;
    o.seed = 1234;
    o.seed_given = true;
    o.frames = FIRST + FRAMES;
    Counter counter;
    const int status = host::run_headless(o, program_main, std::move(events), &counter);
    std::printf("%lld allocations over %lld race frames and %lld board frames\n", allocations,
                (long long)counter.race_frames, (long long)counter.board_frames);
    return status == 0 && allocations == 0 && counter.race_frames > 50000 &&
                   counter.board_frames > 20000
               ? 0
               : 1;
}
