// The browser host: the machine on the page's clock, its picture on the page's canvas, the page's
// keyboard and mouse as the PC-9801's. The program's waits sleep through the page's event loop
// (the build unwinds and rewinds the stack around them), so the program keeps its own loops.
#include "app/program.hpp"
#include "host/common/keys.hpp"
#include "host/common/options.hpp"
#include "host/common/parse.hpp"
#include "host/common/power_on.hpp"
#include "host/common/run_stats.hpp"
#include "host/picture/display_changes.hpp"
#include "host/realtime/button_hold.hpp"
#include "host/realtime/pacer.hpp"
#include "machine/machine.hpp"

#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

// ---- the page's side (page.js holds what these call) ----

// Sleeps for `ms` through the page's event loop; with `on_input`, input wakes it earlier.
EM_ASYNC_JS(void, page_sleep, (double ms, int on_input),
            { await Module.korvax.sleep(ms, on_input != 0); });

// Virtual time: the wait at which the machine is to be held next, and the hold itself, which
// lasts until the page lets it run further.
EM_JS(double, page_hold_wait, (), { return Module.korvax.holdWait; });
EM_ASYNC_JS(void, page_hold_at, (double wait), { await Module.korvax.holdAt(wait); });

// Whether the page asked for virtual time (the test's hook).
EM_JS(int, page_virtual_time, (), { return Module.korvax.virtualTime ? 1 : 0; });

// The next input the page took, oldest first: fills kind and values and copies the key's DOM code
// and text; returns 0 when there is none.
EM_JS(int, page_next_input, (int* values, char* code, char* text, int text_size), {
    const e = Module.korvax.takeInput();
    if (!e) return 0;
    HEAP32[(values >> 2) + 0] = e.a | 0;
    HEAP32[(values >> 2) + 1] = e.b | 0;
    HEAP32[(values >> 2) + 2] = e.c | 0;
    stringToUTF8(e.code || "", code, text_size);
    stringToUTF8(e.text || "", text, text_size);
    return e.kind;
});

// RGBA pixels of a w x h part of the picture whose top-left corner is (x, y).
EM_JS(void, page_show, (const uint8_t* rgba, int x, int y, int w, int h),
      { Module.korvax.show(HEAPU8.subarray(rgba, rgba + w * h * 4), x, y, w, h); });

// A retrace began on the page's clock (the page counts them).
EM_JS(void, page_retrace, (), { Module.korvax.retrace(); });

// The length in bytes of the page's argument i (from 0, after the program's name), which may
// hold a NUL.
EM_JS(int, page_argument_size, (int i), { return lengthBytesUTF8(Module.korvax.args[i]); });

EM_JS(void, page_started, (double seed), { Module.korvax.started(seed); });
EM_JS(void, page_failed, (const char* message), { Module.korvax.failed(UTF8ToString(message)); });
EM_ASYNC_JS(void, page_ended, (), { await Module.korvax.ended(); });

namespace korvax::host {

namespace {

using machine::SCREEN_H;
using machine::SCREEN_W;

// A key stall with nothing due still wakes now and then.
constexpr int64_t LONGEST_STALL_NS = 100'000'000;

// What page.js hands over (page_next_input's kinds).
enum InputKind { KEY = 1, BUTTON = 2, POINTER = 3, RELEASE_ALL = 4 };

// Keys taken from the key itself (its DOM code) rather than from the text it types: the keys
// without a character, and the keypad, whose scan codes differ from the main keys'.
struct CodeKey {
    const char* code;
    uint16_t word;
};

constexpr CodeKey CODE_KEYS[] = {
    {"Enter", named_key_word("RETURN")},
    {"NumpadEnter", named_key_word("RETURN")},
    {"Escape", named_key_word("ESC")},
    {"Tab", named_key_word("TAB")},
    {"Backspace", named_key_word("BS")},
    {"PageUp", named_key_word("ROLLUP")},
    {"PageDown", named_key_word("ROLLDOWN")},
    {"Insert", named_key_word("INS")},
    {"Delete", named_key_word("DEL")},
    {"ArrowUp", named_key_word("UP")},
    {"ArrowLeft", named_key_word("LEFT")},
    {"ArrowRight", named_key_word("RIGHT")},
    {"ArrowDown", named_key_word("DOWN")},
    {"Home", named_key_word("HOMECLR")},
    {"End", named_key_word("HELP")},
    {"NumpadSubtract", keypad_key_word('-')},
    {"NumpadDivide", keypad_key_word('/')},
    {"Numpad7", keypad_key_word('7')},
    {"Numpad8", keypad_key_word('8')},
    {"Numpad9", keypad_key_word('9')},
    {"NumpadMultiply", keypad_key_word('*')},
    {"Numpad4", keypad_key_word('4')},
    {"Numpad5", keypad_key_word('5')},
    {"Numpad6", keypad_key_word('6')},
    {"NumpadAdd", keypad_key_word('+')},
    {"Numpad1", keypad_key_word('1')},
    {"Numpad2", keypad_key_word('2')},
    {"Numpad3", keypad_key_word('3')},
    {"NumpadEqual", keypad_key_word('=')},
    {"Numpad0", keypad_key_word('0')},
    {"NumpadComma", keypad_key_word(',')},
    {"NumpadDecimal", keypad_key_word('.')},
    {"F1", named_key_word("F1")},
    {"F2", named_key_word("F2")},
    {"F3", named_key_word("F3")},
    {"F4", named_key_word("F4")},
    {"F5", named_key_word("F5")},
    {"F6", named_key_word("F6")},
    {"F7", named_key_word("F7")},
    {"F8", named_key_word("F8")},
    {"F9", named_key_word("F9")},
    {"F10", named_key_word("F10")},
    {"F11", named_key_word("VF1")},
    {"F12", named_key_word("VF2")},
};

// The PC-9801 key word of a key the page took: `code` names the key, `text` is what it types
// (the page's layout, SHIFT and CAPS included). 0: the PC-9801 has no such key.
uint16_t key_word_of(const char* code, const char* text, bool ctrl) {
    for (const CodeKey& k : CODE_KEYS)
        if (std::strcmp(k.code, code) == 0) return k.word;
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    if (t[0] == 0xC2 && t[1] == 0xA5 && t[2] == 0) return key_word_for_char('\\'); // the yen key
    if (t[0] < 0x20 || t[0] > 0x7E || t[1] != 0) return 0;
    char c = char(t[0]);
    uint16_t word = key_word_for_char(c);
    // With CTRL a letter types its control code.
    if (ctrl && word != 0 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
        return uint16_t((word & 0xFF00) | ((c | 0x20) - 'a' + 1));
    return word;
}

// The page as a host on real time: its clock, its sleeps through the event loop, its input, its
// canvas. The pacer paces it; with the test's hook, virtual time does instead.
class WebHost final : public RealtimeHost, public machine::Host {
  public:
    explicit WebHost(const Options& options)
        : virtual_time_(page_virtual_time() != 0), mhz_(int64_t(options.hz * 1000.0 + 0.5)),
          pixels_(size_t(SCREEN_W) * SCREEN_H), indexes_(size_t(SCREEN_W) * SCREEN_H),
          rgba_(size_t(SCREEN_W) * SCREEN_H), copy_(new DisplayCopy), pacer_(*this, options.hz) {}
    ~WebHost() override { delete copy_; }

    // A run begins: the clocks start over and the whole picture goes to the canvas.
    void start() {
        pacer_.start();
        virtual_buttons_ = ButtonHold{};
        waits_ = 0;
        next_tick_ = 1;
        *copy_ = DisplayCopy{};
        changed_ = Box{};
        full_ = true;
        have_pointer_ = false;
    }

    // ---- the machine's host: the pacer, counting the retraces for the page ----

    bool retrace_level(bool previous) override {
        if (virtual_time_) return virtual_retrace(previous);
        const bool level = pacer_.retrace_level(previous);
        if (!previous && level) page_retrace();
        return level;
    }

    void key_stall() override {
        if (!virtual_time_) return pacer_.key_stall();
        take_input();
        if (machine::keys_waiting() > 0) return;
        // The program may have drawn without a retrace since (the information screen): show it.
        present();
        sleep_until(now() + LONGEST_STALL_NS, true);
    }

    // ---- what the pacer asks of the page ----

    int64_t now() override { return monotonic_ns(); }
    void sleep_until(int64_t t, bool for_input) override {
        page_sleep(double(t - monotonic_ns()) / 1e6, for_input ? 1 : 0);
    }
    void take_events() override { take_input(); }
    bool nothing_to_show() override {
        take_display(*copy_, changed_);
        return changed_.empty() && !full_;
    }
    void present() override;

    // The program has ended: show the screen it leaves.
    void finish() { present(); }

  private:
    // ---- virtual time: a run as the headless host makes it, held at waits the page chooses ----

    bool virtual_retrace(bool previous) {
        if (!previous) {
            ++waits_;
            if (double(waits_) >= page_hold_wait()) {
                present();
                page_hold_at(double(waits_));
            }
            return true;
        }
        // Mouse ticks due by the end of this wait: k/rate seconds <= waits/hz seconds.
        const int64_t rate = machine::mouse_rate_hz();
        int ticks = 0;
        for (; next_tick_ * mhz_ <= waits_ * rate * 1000; ++next_tick_) ++ticks;
        if (ticks > 0) {
            const Buttons b = virtual_buttons_.before_ticks();
            machine::set_mouse_buttons(b.left, b.right);
            bool ran = false;
            for (int i = 0; i < ticks; ++i)
                if (machine::mouse_tick()) ran = true;
            virtual_buttons_.after_ticks(ran);
        }
        take_input();
        return false;
    }

    ButtonHold& buttons() { return virtual_time_ ? virtual_buttons_ : pacer_.buttons(); }

    // ---- input ----

    void take_input() {
        int values[3];
        char code[32], text[32];
        while (int kind = page_next_input(values, code, text, int(sizeof text))) {
            switch (kind) {
            case KEY:
                if (uint16_t word = key_word_of(code, text, values[0] != 0))
                    machine::push_key(word); // lost when the buffer is full, as on the machine
                break;
            case BUTTON: buttons().set(values[0] == 0, values[1] != 0); break;
            case RELEASE_ALL: buttons().release_all(); break;
            case POINTER: pointer_at(values[0], values[1], values[2] != 0); break;
            default: break;
            }
        }
    }

    // The bus mouse counts what the pointer moves over the picture, in picture pixels.
    // `entered`: the pointer came onto the canvas, so it does not jump from where it left.
    void pointer_at(int x, int y, bool entered) {
        if (have_pointer_ && !entered && (x != pointer_x_ || y != pointer_y_))
            machine::add_mouse_motion(x - pointer_x_, y - pointer_y_);
        pointer_x_ = x;
        pointer_y_ = y;
        have_pointer_ = true;
    }

    // 0x00RRGGBB as the canvas's bytes R, G, B, A (the page's memory is little-endian).
    static uint32_t canvas_pixel(uint32_t rgb) {
        return 0xFF000000u | (rgb & 0x0000FF00u) | (rgb >> 16 & 0xFFu) | (rgb & 0xFFu) << 16;
    }

    const bool virtual_time_;
    const int64_t mhz_;
    int64_t waits_ = 0, next_tick_ = 1;
    ButtonHold virtual_buttons_;
    bool have_pointer_ = false;
    int pointer_x_ = 0, pointer_y_ = 0;
    bool full_ = true;
    std::vector<uint32_t> pixels_;
    std::vector<uint8_t> indexes_;
    std::vector<uint32_t> rgba_;
    DisplayCopy* copy_;
    Box changed_;
    Pacer pacer_;
};

// Sends the part of the picture that changed since the last time to the canvas. While the
// graphics show alone, only that part is turned into pixels.
void WebHost::present() {
    take_display(*copy_, changed_);
    const Box box = full_ ? Box{0, 0, SCREEN_W - 1, SCREEN_H - 1} : changed_;
    full_ = false;
    changed_ = Box{};
    if (box.empty()) return;
    const int w = box.x1 - box.x0 + 1, h = box.y1 - box.y0 + 1;
    uint32_t* out = rgba_.data();
    if (copy_->graphics_on && !copy_->text_shows()) {
        uint32_t colours[16];
        machine::palette_rgb(colours);
        for (uint32_t& c : colours) c = canvas_pixel(c);
        const int first = box.x0 / 8, bytes = box.x1 / 8 - first + 1;
        for (int y = box.y0; y <= box.y1; ++y) {
            machine::plane_indexes(y * (SCREEN_W / 8) + first, bytes, indexes_.data());
            const uint8_t* row = indexes_.data() + size_t(y) * SCREEN_W + box.x0;
            for (int x = 0; x < w; ++x) *out++ = colours[row[x]];
        }
    } else {
        machine::render(pixels_.data());
        for (int y = box.y0; y <= box.y1; ++y) {
            const uint32_t* row = pixels_.data() + size_t(y) * SCREEN_W + box.x0;
            for (int x = 0; x < w; ++x) *out++ = canvas_pixel(row[x]);
        }
    }
    page_show(reinterpret_cast<const uint8_t*>(rgba_.data()), box.x0, box.y0, w, h);
}

} // namespace

} // namespace korvax::host

namespace korvax::host {

namespace {

// The page's query as options, taken as the command line takes them. A value with a NUL in it
// (?seed=1%00abc), which a C string would end at the NUL, is refused as a bad value is, its NUL
// shown; --hz display, a rate that only a window's display has, is refused too.
bool parse_page_options(int argc, char** argv, Options& options, std::string& error) {
    std::vector<std::string> whole, plain;
    for (int i = 0; i < argc; ++i) {
        // The runtime copies each argument whole: its bytes follow the NUL.
        whole.emplace_back(argv[i],
                           i == 0 ? std::strlen(argv[i]) : size_t(page_argument_size(i - 1)));
        plain.push_back(whole.back());
        std::replace(plain.back().begin(), plain.back().end(), '\0', '\x01'); // no value takes it
    }
    std::vector<char*> args;
    for (std::string& a : plain) args.push_back(a.data());
    if (!parse_options(argc, args.data(), options, error)) {
        for (size_t i = 0; i < whole.size(); ++i)
            if (whole[i] != plain[i])
                if (auto at = error.find(quoted(plain[i])); at != std::string::npos)
                    error.replace(at, quoted(plain[i]).size(), quoted(whole[i]));
        return false;
    }
    for (const std::string& a : whole)
        if (a.find('\0') != std::string::npos) {
            error = quoted(a) + " holds a NUL";
            return false;
        }
    if (options.hz_display) {
        error = "--hz display needs a window; give the page a rate such as hz=60";
        return false;
    }
    return true;
}

} // namespace

} // namespace korvax::host

// The page passes its query as options: --seed, --hz.
int main(int argc, char** argv) {
    using namespace korvax::host;
    Options options;
    std::string error;
    if (!parse_page_options(argc, argv, options, error)) {
        page_failed(error.c_str());
        return 2;
    }
    // Without a seed the clock gives one, as on the machine; the page shows it, so that the
    // same race can be run again.
    if (!options.seed_given) {
        options.seed = uint32_t(std::time(nullptr));
        options.seed_given = true;
    }
    page_started(double(options.seed));
    WebHost host(options);
    korvax::machine::attach_host(static_cast<korvax::machine::Host*>(&host));
    for (;;) {
        host.start();
        power_on(options);
        korvax::program_main(options.program_argc);
        host.finish();
        page_ended(); // until the page starts it again
    }
}
