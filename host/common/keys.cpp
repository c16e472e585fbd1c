// PC-9801 scan codes of the main keyboard and the special keys.
#include "host/common/keys.hpp"

#include <cstring>

namespace korvax::host {

namespace {

// Unshifted and shifted characters of each key of the main block, by scan code 00h..33h.
struct KeyCap {
    uint8_t scan;
    char plain, shifted;
};

constexpr KeyCap KEY_CAPS[] = {
    {0x01, '1', '!'}, {0x02, '2', '"'},  {0x03, '3', '#'},  {0x04, '4', '$'}, {0x05, '5', '%'},
    {0x06, '6', '&'}, {0x07, '7', '\''}, {0x08, '8', '('},  {0x09, '9', ')'}, {0x0A, '0', 0},
    {0x0B, '-', '='}, {0x0C, '^', '~'},  {0x0D, '\\', '|'}, {0x10, 'q', 'Q'}, {0x11, 'w', 'W'},
    {0x12, 'e', 'E'}, {0x13, 'r', 'R'},  {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'},
    {0x17, 'i', 'I'}, {0x18, 'o', 'O'},  {0x19, 'p', 'P'},  {0x1A, '@', '`'}, {0x1B, '[', '{'},
    {0x1D, 'a', 'A'}, {0x1E, 's', 'S'},  {0x1F, 'd', 'D'},  {0x20, 'f', 'F'}, {0x21, 'g', 'G'},
    {0x22, 'h', 'H'}, {0x23, 'j', 'J'},  {0x24, 'k', 'K'},  {0x25, 'l', 'L'}, {0x26, ';', '+'},
    {0x27, ':', '*'}, {0x28, ']', '}'},  {0x29, 'z', 'Z'},  {0x2A, 'x', 'X'}, {0x2B, 'c', 'C'},
    {0x2C, 'v', 'V'}, {0x2D, 'b', 'B'},  {0x2E, 'n', 'N'},  {0x2F, 'm', 'M'}, {0x30, ',', '<'},
    {0x31, '.', '>'}, {0x32, '/', '?'},  {0x33, 0, '_'},
};

} // namespace

uint16_t key_word_for_char(char c) {
    if (c == ' ') return 0x3420;
    for (const KeyCap& k : KEY_CAPS)
        if ((k.plain != 0 && k.plain == c) || (k.shifted != 0 && k.shifted == c))
            return uint16_t(k.scan << 8 | uint8_t(c));
    return 0;
}

} // namespace korvax::host
