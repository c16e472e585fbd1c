// PC-9801 key words (scan code << 8 | character code) for the keys a host can deliver.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvax::host {

// A key of the PC-9801 keyboard known by its name: its scan code and the character code the BIOS
// gives with it (0 for none). The one table of them, for the input script and the window alike.
struct Pc98Key {
    const char* name;
    uint8_t scan, character;
    constexpr uint16_t word() const { return uint16_t(scan << 8 | character); }
};

inline constexpr Pc98Key PC98_KEYS[] = {
    {"TAB", 0x0F, 0x09}, {"RETURN", 0x1C, 0x0D}, {"ESC", 0x00, 0x1B},   {"SPACE", 0x34, 0x20},
    {"BS", 0x0E, 0x08},  {"ROLLUP", 0x36, 0},    {"ROLLDOWN", 0x37, 0}, {"INS", 0x38, 0},
    {"DEL", 0x39, 0},    {"UP", 0x3A, 0},        {"LEFT", 0x3B, 0},     {"RIGHT", 0x3C, 0},
    {"DOWN", 0x3D, 0},   {"HOMECLR", 0x3E, 0},   {"HELP", 0x3F, 0},     {"F1", 0x62, 0},
    {"F2", 0x63, 0},     {"F3", 0x64, 0},        {"F4", 0x65, 0},       {"F5", 0x66, 0},
    {"F6", 0x67, 0},     {"F7", 0x68, 0},        {"F8", 0x69, 0},       {"F9", 0x6A, 0},
    {"F10", 0x6B, 0},    {"VF1", 0x52, 0},       {"VF2", 0x53, 0},
};

// The key word of a named key, 0 when the name is unknown.
constexpr uint16_t named_key_word(std::string_view name) {
    for (const Pc98Key& k : PC98_KEYS)
        if (name == k.name) return k.word();
    return 0;
}

// The keys of the numeric keypad, by the character each types: scan codes apart from the main
// block's.
inline constexpr Pc98Key KEYPAD_KEYS[] = {
    {"-", 0x40, '-'}, {"/", 0x41, '/'}, {"7", 0x42, '7'}, {"8", 0x43, '8'}, {"9", 0x44, '9'},
    {"*", 0x45, '*'}, {"4", 0x46, '4'}, {"5", 0x47, '5'}, {"6", 0x48, '6'}, {"+", 0x49, '+'},
    {"1", 0x4A, '1'}, {"2", 0x4B, '2'}, {"3", 0x4C, '3'}, {"=", 0x4D, '='}, {"0", 0x4E, '0'},
    {",", 0x4F, ','}, {".", 0x50, '.'},
};

constexpr uint16_t keypad_key_word(char c) {
    for (const Pc98Key& k : KEYPAD_KEYS)
        if (k.character == uint8_t(c)) return k.word();
    return 0;
}

// The key word of a printable ASCII character typed on the PC-9801 keyboard (shift included in
// the character), or 0 when the keyboard has no such key.
uint16_t key_word_for_char(char c);

// The key word of a named key of PC98_KEYS; 0 when the name is unknown.
inline uint16_t key_word_for_name(const std::string& name) {
    return named_key_word(name);
}

} // namespace korvax::host
