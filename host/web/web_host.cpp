// The browser host: the machine on the page's clock, its picture on the page's canvas, the page's
// keyboard and mouse as the PC-9801's. The program's waits sleep through the page's event loop
// (the build unwinds and rewinds the stack around them), so the program keeps its own loops.
#include "app/program.hpp"
#include "host/common/keys.hpp"
#include "host/common/options.hpp"
#include "host/common/platform.hpp"
#include "host/common/power_on.hpp"
#include "host/picture/display_changes.hpp"
#include "host/picture/fps_overlay.hpp"
#include "host/picture/frame_picture.hpp"
#include "host/picture/pointer.hpp"
#include "host/picture/scaler.hpp"
#include "host/realtime/button_hold.hpp"
#include "host/realtime/pacer.hpp"
#include "host/web/key_line.hpp"
#include "machine/machine.hpp"

#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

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

// The canvas's size in its own pixels, which are the screen's: whether it is to change, and the
// size it is to have from now on (the page makes it so as it answers, which clears it).
EM_JS(int, page_resized, (), { return Module.korvax.resized() ? 1 : 0; });
EM_JS(void, page_area, (int* size), {
    const area = Module.korvax.area();
    HEAP32[(size >> 2) + 0] = area[0];
    HEAP32[(size >> 2) + 1] = area[1];
});

// Where on the canvas the picture lies, w x h pixels from (x, y); its pixels are at `rgba`, R,
// G, B and A each, row after row.
EM_JS(void, page_placed, (const uint8_t* rgba, int x, int y, int w, int h),
      { Module.korvax.placed(HEAPU8.buffer, rgba, x, y, w, h); });

// The part of the picture from (x, y), w x h, to the canvas.
EM_JS(void, page_show, (int x, int y, int w, int h),
      { Module.korvax.show(HEAPU8.buffer, x, y, w, h); });

// The canvas shows the picture as it is (black, as a canvas of a new size is): nothing to send.
EM_JS(void, page_shown_as_is, (), { Module.korvax.shownAsIs(); });

// Whether the pointer is over the picture (the page hides it there, as the window does).
EM_JS(void, page_pointer_over, (int over), { Module.korvax.pointerOver(over != 0); });

// A retrace began on the page's clock (the page counts them).
EM_JS(void, page_retrace, (), { Module.korvax.retrace(); });

// The length in bytes of the page's argument i (from 0, after the program's name), which may
// hold a NUL.
EM_JS(int, page_argument_size, (int i), { return lengthBytesUTF8(Module.korvax.args[i]); });

EM_JS(void, page_started, (double seed), { Module.korvax.started(seed); });
// The page's value for the option `name` (without its dashes) was refused: the option keeps its
// default, and the page says so in its own words.
EM_JS(void, page_refused, (const char* name), { Module.korvax.refused(UTF8ToString(name)); });
// The keys and buttons, for the page to show on one line.
EM_JS(void, page_keys, (const char* line), { Module.korvax.keys(UTF8ToString(line)); });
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
          aspect_4_3_(options.aspect_4_3), filter_(options.filter),
          picture_(FramePicture::Bytes::rgba), copy_(new DisplayCopy), pacer_(*this, options.hz) {
        if (options.fps) fps_ = std::make_unique<FpsOverlay>();
        picture_.show(fps_.get());
    }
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
        pointer_.forget();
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
        const int64_t from = monotonic_ns();
        page_sleep(double(t - from) / 1e6, for_input ? 1 : 0);
        asleep_ns_ += monotonic_ns() - from;
    }
    void take_events() override { take_input(); }
    bool nothing_to_show() override {
        take_display(*copy_, changed_);
        // The page has no figure of the CPU it uses: the time the program was awake stands in.
        const int64_t t = now();
        if (fps_ && fps_->due(t)) {
            fps_->update(pacer_.tally().figures(), t - asleep_ns_, t);
            changed_.add(FpsOverlay::picture_part(rect_.w, rect_.h));
        }
        return changed_.empty() && !full_ && page_resized() == 0;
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

    // The bus mouse counts what the pointer moves over the picture, in picture pixels; (x, y) is
    // the canvas pixel under it. `entered`: the pointer came onto the canvas, so it does not
    // jump from where it left.
    void pointer_at(int x, int y, bool entered) {
        const bool over = pointer_.at(rect_, x, y, !entered);
        if (over != pointer_over_) page_pointer_over(over ? 1 : 0);
        pointer_over_ = over;
    }

    void place();
    bool picture_black() const;

    const bool virtual_time_;
    const int64_t mhz_;
    int64_t waits_ = 0, next_tick_ = 1;
    ButtonHold virtual_buttons_;
    const bool aspect_4_3_;
    const Filter filter_;
    PicturePointer pointer_;
    bool pointer_over_ = false;
    bool full_ = true;
    int area_w_ = -1, area_h_ = -1; // the canvas, as last asked
    Rect rect_;                     // the picture on it
    Scaler scaler_;
    bool scaler_sized_ = false; // for rect_: made when it first scales (the first pictures are black)
    FramePicture picture_;
    std::unique_ptr<uint32_t[]> scaled_; // the picture as the canvas shows it, rect_.w x rect_.h
    bool canvas_black_ = true;           // nothing shown on the canvas since it took its size
    DisplayCopy* copy_;
    Box changed_;
    std::unique_ptr<FpsOverlay> fps_; // with --fps
    int64_t asleep_ns_ = 0;           // in the page's event loop, on the page's clock
    Pacer pacer_;
};

// The canvas as the page lays it out: the picture filling as much of it as its shape allows,
// scaled as the window scales it (black around it, which a canvas is as it changes size).
void WebHost::place() {
    int size[2];
    page_area(size);
    if (size[0] == area_w_ && size[1] == area_h_) return;
    area_w_ = size[0];
    area_h_ = size[1];
    rect_ = picture_rect(area_w_, area_h_, aspect_4_3_, filter_);
    scaler_sized_ = false;
    // Every pixel is written before it is shown: no need to clear them.
    scaled_.reset(new uint32_t[size_t(rect_.w) * size_t(rect_.h)]);
    page_placed(reinterpret_cast<const uint8_t*>(scaled_.get()), rect_.x, rect_.y, rect_.w,
                rect_.h);
    full_ = true;
    canvas_black_ = true;
}

// Black all over: the text screen shows nothing and the graphics are off or every colour of the
// palette is black, as when the program starts and its title fades in.
bool WebHost::picture_black() const {
    if (copy_->text_shows()) return false;
    if (!copy_->graphics_on) return true;
    for (const auto& colour : copy_->palette)
        if (colour[0] != 0 || colour[1] != 0 || colour[2] != 0) return false;
    return true;
}

// Sends the part of the picture that changed since the last time to the canvas, scaled. While
// the graphics show alone, only that part is turned into pixels.
void WebHost::present() {
    take_display(*copy_, changed_);
    place();
    const Box box = full_ ? WHOLE_SCREEN : changed_;
    full_ = false;
    changed_ = Box{};
    if (box.empty()) return;
    if (canvas_black_ && picture_black() && !fps_) return page_shown_as_is();
    if (!scaler_sized_) {
        scaler_.set_size(rect_.w, rect_.h, filter_);
        scaler_sized_ = true;
    }
    Rect part;
    if (picture_.update_parts(*copy_, scaler_, &box, 1, &part, [&](const Rect& p) {
            picture_.scale(scaler_, scaled_.get(), rect_.w, p, 0xFF000000u);
        }) > 0) {
        page_show(part.x, part.y, part.w, part.h);
        canvas_black_ = false;
    }
}

} // namespace

} // namespace korvax::host

namespace korvax::host {

namespace {

// The option named `arg`, or null.
const HostOption* option_named(const char* arg) {
    for (const HostOption& option : host_options())
        if (std::strcmp(option.name, arg) == 0) return &option;
    return nullptr;
}

// The page's query as options: the page passes the last value of each name it takes, and each
// is taken as the command line takes it, on its own. A value refused leaves the option at its
// default, and the page says so: also a value with a NUL in it (?seed=1%00abc), which the
// program's copy of it would end at the NUL, and --hz display, a rate only a window has.
void take_page_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const HostOption* option = option_named(argv[i]);
        if (option == nullptr) continue; // the page passes none other
        const int count = option->takes == Takes::value && i + 1 < argc ? 2 : 1;
        char* one[] = {argv[0], argv[i], count == 2 ? argv[i + 1] : nullptr};
        // The runtime copies each argument whole: its bytes follow the NUL.
        const bool whole = count == 1 || std::strlen(argv[i + 1]) == size_t(page_argument_size(i));
        Options trial = options;
        std::string error;
        if (whole && parse_options(count + 1, one, trial, error) && !trial.hz_display)
            options = trial;
        else
            page_refused(option->name + 2);
        i += count - 1;
    }
}

} // namespace

} // namespace korvax::host

// The page passes its query as options: --seed, --hz, --aspect, --filter, --fps.
int main(int argc, char** argv) {
    using namespace korvax::host;
    page_keys(key_line().c_str());
    Options options;
    take_page_options(argc, argv, options);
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
