// Virtual keys to PC-9801 key words through the one key table, characters through its keycaps.
#include "host/win32/keys.hpp"

#include "host/common/keys.hpp"
#include "machine/machine.hpp"

#include <windows.h>

namespace korvax::host {

namespace {

// Turns Windows key messages into PC-9801 key words by two routes that share one remembered
// character. A key press is looked up in a fixed table and its word pushed at once, and the low
// byte of that word is kept as the character expected to follow. The character route drops that
// echo, and otherwise pushes printable characters, the yen sign and CTRL letters. Key presses must
// therefore be handled before the characters they produce.
struct VirtualKey {
    unsigned host;
    uint16_t word;
};

constexpr uint16_t named(const char* name) {
    return named_key_word(name);
}

constexpr VirtualKey VIRTUAL_KEYS[] = {
    {VK_RETURN, named("RETURN")},
    {VK_ESCAPE, named("ESC")},
    {VK_TAB, named("TAB")},
    {VK_BACK, named("BS")},
    {VK_PRIOR, named("ROLLUP")},
    {VK_NEXT, named("ROLLDOWN")},
    {VK_INSERT, named("INS")},
    {VK_DELETE, named("DEL")},
    {VK_UP, named("UP")},
    {VK_LEFT, named("LEFT")},
    {VK_RIGHT, named("RIGHT")},
    {VK_DOWN, named("DOWN")},
    {VK_HOME, named("HOMECLR")},
    {VK_END, named("HELP")},
    {VK_SUBTRACT, keypad_key_word('-')},
    {VK_DIVIDE, keypad_key_word('/')},
    {VK_MULTIPLY, keypad_key_word('*')},
    {VK_ADD, keypad_key_word('+')},
    {VK_SEPARATOR, keypad_key_word(',')},
    {VK_DECIMAL, keypad_key_word('.')},
    {VK_NUMPAD0, keypad_key_word('0')},
    {VK_NUMPAD1, keypad_key_word('1')},
    {VK_NUMPAD2, keypad_key_word('2')},
    {VK_NUMPAD3, keypad_key_word('3')},
    {VK_NUMPAD4, keypad_key_word('4')},
    {VK_NUMPAD5, keypad_key_word('5')},
    {VK_NUMPAD6, keypad_key_word('6')},
    {VK_NUMPAD7, keypad_key_word('7')},
    {VK_NUMPAD8, keypad_key_word('8')},
    {VK_NUMPAD9, keypad_key_word('9')},
    {VK_F1, named("F1")},
    {VK_F2, named("F2")},
    {VK_F3, named("F3")},
    {VK_F4, named("F4")},
    {VK_F5, named("F5")},
    {VK_F6, named("F6")},
    {VK_F7, named("F7")},
    {VK_F8, named("F8")},
    {VK_F9, named("F9")},
    {VK_F10, named("F10")},
    {VK_F11, named("VF1")},
    {VK_F12, named("VF2")},
};

constexpr bool virtual_keys_named() {
    // A zero word marks a name or keypad character without a key, and here it stops the build.
    for (const VirtualKey& k : VIRTUAL_KEYS)
        if (k.word == 0) return false;
    return true;
}
static_assert(virtual_keys_named(), "every key of the window is in the PC-9801 key table");

} // namespace

void WindowKeys::key_down(unsigned virtual_key) {
    // Cleared even for keys outside the table, so a character left over from an earlier press
    // can't swallow a later one.
    swallow_ = 0;
    for (const VirtualKey& k : VIRTUAL_KEYS)
        if (k.host == virtual_key) {
            machine::push_key(k.word);
            // TAB, RETURN, ESC, BS and the keypad type their character too.
            swallow_ = uint8_t(k.word) != 0 ? uint8_t(k.word) : 0;
            return;
        }
}

void WindowKeys::character(unsigned c, bool ctrl) {
    const unsigned swallow = swallow_;
    swallow_ = 0;
    if (swallow != 0 && c == swallow) return;
    if (c == 0xA5) { // the yen key types 5Ch
        machine::push_key(key_word_for_char('\\'));
        return;
    }
    // With CTRL a letter types its control code, on the letter's key.
    if (ctrl && c >= 1 && c <= 26) {
        // CTRL+C arrives as 3: 'a' + 3 - 1 is 'c', whose high byte is kept while the low byte
        // becomes 3.
        const uint16_t word = key_word_for_char(char('a' + c - 1));
        machine::push_key(uint16_t((word & 0xFF00) | c));
        return;
    }
    if (c < 0x20 || c > 0x7E) return;
    if (const uint16_t word = key_word_for_char(char(c))) machine::push_key(word);
}

} // namespace korvax::host
