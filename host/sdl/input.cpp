// Keys, buttons and the pointer of the window, turned into the PC-9801's.
#include "host/sdl/input.hpp"

#include "host/common/keys.hpp"
#include "machine/machine.hpp"

#include <cstdint>

namespace korvax::host {

namespace {

// Keys that are taken from the key press itself rather than from the text it types: the keys
// without a character, and the keypad, whose scan codes differ from the main keys'.
struct ScanKey {
    SDL_Scancode host;
    uint16_t word;
};

constexpr uint16_t named(const char* name) {
    return named_key_word(name);
}

constexpr ScanKey SCAN_KEYS[] = {
    {SDL_SCANCODE_RETURN, named("RETURN")},
    {SDL_SCANCODE_KP_ENTER, named("RETURN")},
    {SDL_SCANCODE_ESCAPE, named("ESC")},
    {SDL_SCANCODE_TAB, named("TAB")},
    {SDL_SCANCODE_BACKSPACE, named("BS")},
    {SDL_SCANCODE_PAGEUP, named("ROLLUP")},
    {SDL_SCANCODE_PAGEDOWN, named("ROLLDOWN")},
    {SDL_SCANCODE_INSERT, named("INS")},
    {SDL_SCANCODE_DELETE, named("DEL")},
    {SDL_SCANCODE_UP, named("UP")},
    {SDL_SCANCODE_LEFT, named("LEFT")},
    {SDL_SCANCODE_RIGHT, named("RIGHT")},
    {SDL_SCANCODE_DOWN, named("DOWN")},
    {SDL_SCANCODE_HOME, named("HOMECLR")},
    {SDL_SCANCODE_END, named("HELP")},
    {SDL_SCANCODE_KP_MINUS, keypad_key_word('-')},
    {SDL_SCANCODE_KP_DIVIDE, keypad_key_word('/')},
    {SDL_SCANCODE_KP_7, keypad_key_word('7')},
    {SDL_SCANCODE_KP_8, keypad_key_word('8')},
    {SDL_SCANCODE_KP_9, keypad_key_word('9')},
    {SDL_SCANCODE_KP_MULTIPLY, keypad_key_word('*')},
    {SDL_SCANCODE_KP_4, keypad_key_word('4')},
    {SDL_SCANCODE_KP_5, keypad_key_word('5')},
    {SDL_SCANCODE_KP_6, keypad_key_word('6')},
    {SDL_SCANCODE_KP_PLUS, keypad_key_word('+')},
    {SDL_SCANCODE_KP_1, keypad_key_word('1')},
    {SDL_SCANCODE_KP_2, keypad_key_word('2')},
    {SDL_SCANCODE_KP_3, keypad_key_word('3')},
    {SDL_SCANCODE_KP_EQUALS, keypad_key_word('=')},
    {SDL_SCANCODE_KP_0, keypad_key_word('0')},
    {SDL_SCANCODE_KP_COMMA, keypad_key_word(',')},
    {SDL_SCANCODE_KP_PERIOD, keypad_key_word('.')},
    {SDL_SCANCODE_F1, named("F1")},
    {SDL_SCANCODE_F2, named("F2")},
    {SDL_SCANCODE_F3, named("F3")},
    {SDL_SCANCODE_F4, named("F4")},
    {SDL_SCANCODE_F5, named("F5")},
    {SDL_SCANCODE_F6, named("F6")},
    {SDL_SCANCODE_F7, named("F7")},
    {SDL_SCANCODE_F8, named("F8")},
    {SDL_SCANCODE_F9, named("F9")},
    {SDL_SCANCODE_F10, named("F10")},
    {SDL_SCANCODE_F11, named("VF1")},
    {SDL_SCANCODE_F12, named("VF2")},
};

constexpr bool scan_keys_named() {
    for (const ScanKey& k : SCAN_KEYS)
        if (k.word == 0) return false;
    return true;
}
static_assert(scan_keys_named(), "every key of the window is in the PC-9801 key table");

const ScanKey* scan_key(SDL_Scancode host) {
    for (auto& k : SCAN_KEYS)
        if (k.host == host) return &k;
    return nullptr;
}

} // namespace

WindowInput::Asks WindowInput::handle(const SDL_Event& e) {
    const char swallow = swallow_text_;
    swallow_text_ = 0;
    switch (e.type) {
    case SDL_QUIT: return Asks::quit;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: return Asks::quit;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED: return Asks::redraw;
        case SDL_WINDOWEVENT_FOCUS_LOST: buttons_.release_all(); break;
        case SDL_WINDOWEVENT_ENTER: pointer_.forget(); break; // no jump from where it left
        case SDL_WINDOWEVENT_LEAVE: set_pointer_hidden(false); break;
        default: break;
        }
        break;
    case SDL_KEYDOWN: {
        const SDL_Scancode sc = e.key.keysym.scancode;
        if ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) &&
            (e.key.keysym.mod & KMOD_ALT))
            return e.key.repeat ? Asks::nothing : Asks::toggle_fullscreen;
        key_down(e.key);
        break;
    }
    case SDL_TEXTINPUT: text_input(e.text.text, swallow); break;
    case SDL_MOUSEMOTION: pointer_at(e.motion.x, e.motion.y, true); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT || e.button.button == SDL_BUTTON_RIGHT)
            buttons_.set(e.button.button == SDL_BUTTON_LEFT, e.type == SDL_MOUSEBUTTONDOWN);
        break;
    default: break;
    }
    return Asks::nothing;
}

void WindowInput::key_down(const SDL_KeyboardEvent& k) {
    if (const ScanKey* key = scan_key(k.keysym.scancode)) {
        machine::push_key(key->word);
        const uint8_t character = uint8_t(key->word);
        if (character >= 0x20) swallow_text_ = char(character);
        return;
    }
    // With CTRL a letter types its control code; the host gives no text for it.
    const SDL_Keycode sym = k.keysym.sym;
    if ((k.keysym.mod & KMOD_CTRL) && sym >= 'a' && sym <= 'z') {
        uint16_t word = key_word_for_char(char(sym));
        machine::push_key(uint16_t((word & 0xFF00) | (sym - 'a' + 1)));
    }
}

// Printable keys come from the text the host typed, so that its layout, SHIFT and CAPS give the
// character the user sees on the key; the PC-9801 key that types it gives the scan code.
void WindowInput::text_input(const char* text, char swallow) {
    auto* p = reinterpret_cast<const unsigned char*>(text);
    if (swallow != 0 && p[0] == uint8_t(swallow) && p[1] == 0) return;
    while (*p != 0) {
        uint32_t c = *p++;
        if (c >= 0x80) { // UTF-8: only the yen sign has a key of its own
            int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            c &= 0x3Fu >> more;
            for (; more > 0 && (*p & 0xC0) == 0x80; --more) c = c << 6 | (*p++ & 0x3F);
            if (c == 0xA5) machine::push_key(key_word_for_char('\\')); // the yen key types 5Ch
            continue;
        }
        if (c < 0x20 || c > 0x7E) continue;
        if (uint16_t word = key_word_for_char(char(c))) machine::push_key(word);
    }
}

void WindowInput::picture_moved() {
    int mx = 0, my = 0;
    SDL_GetMouseState(&mx, &my);
    pointer_at(mx, my, false);
}

// Hidden over the picture, where the program draws its own.
void WindowInput::pointer_at(int x, int y, bool moved) {
    set_pointer_hidden(pointer_.at(picture_, x, y, moved));
}

void WindowInput::set_pointer_hidden(bool hidden) {
    if (hidden == pointer_hidden_) return;
    pointer_hidden_ = hidden;
    SDL_ShowCursor(hidden ? SDL_DISABLE : SDL_ENABLE);
}

} // namespace korvax::host
