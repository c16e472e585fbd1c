// The text screen, the console and the character generator.
#include "machine/text_screen.hpp"

#include "machine/chargen_art.hpp"
#include "machine/text_art.hpp"

#include <cstring>

namespace korvax::machine {

namespace {

// JIS words of the six box-drawing characters as they sit in a left text cell, in the order of
// art::chargen_box.
constexpr uint16_t BOX_WORDS[6] = {0x240C, 0x260C, 0x300C, 0x340C, 0x380C, 0x3C0C};

// Every glyph a cell can show, 8 x 16: the 95 characters 20h..7Eh, the left and right halves of
// the six box-drawing characters, and a blank one.
struct Chargen {
    uint8_t ank[95][16];
    uint8_t box[6][2][16];
    uint8_t blank[16];
};

constexpr Chargen make_chargen() {
    Chargen cg{};
    for (int c = 0; c < 95; ++c)
        for (int r = 0; r < 16; ++r)
            cg.ank[c][r] = uint8_t(art::ink_bits(art::chargen_ank[c][r], 0, 8));
    for (int g = 0; g < 6; ++g)
        for (int r = 0; r < 16; ++r) {
            const unsigned row = art::ink_bits(art::chargen_box[g][r], 0, 16);
            cg.box[g][0][r] = uint8_t(row >> 8);
            cg.box[g][1][r] = uint8_t(row);
        }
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

void TextScreen::reset() {
    fill(0x0000, 0xE1);
    cursor_visible_ = true;
    column_ = row_ = 0;
    attr_ = 0xE1;
}

void TextScreen::fill(uint16_t code, uint8_t attr) {
    for (auto& cell : cells_) cell = {code, attr};
    written_ = next_write_mark();
}

void TextScreen::int18h(Regs& r) {
    switch (r.ah()) {
    case 0x11: cursor_visible_ = true; break;
    case 0x12: cursor_visible_ = false; break;
    case 0x16: fill(r.dl(), r.dh()); break;
    default: break;
    }
}

void TextScreen::put_cell(uint16_t code) {
    if (column_ >= TEXT_COLUMNS) {
        column_ = 0;
        if (row_ < TEXT_ROWS - 1) ++row_;
    }
    cells_[row_ * TEXT_COLUMNS + column_] = {code, attr_};
    written_ = next_write_mark();
    ++column_;
}

void TextScreen::locate(int column, int row) {
    if (column < 1 || column > TEXT_COLUMNS || row < 1 || row > TEXT_ROWS) return;
    column_ = column - 1;
    row_ = row - 1;
}

void TextScreen::print(const char* text) {
    for (auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p) {
        if (*p == '\r') {
            column_ = 0;
        } else if (*p == '\n') {
            if (row_ < TEXT_ROWS - 1) ++row_;
        } else if (is_sjis_lead(*p) && p[1] != 0) {
            uint16_t left = sjis_left_word(p[0], p[1]);
            ++p;
            if (column_ == TEXT_COLUMNS - 1) put_cell(0x0020); // no half glyphs at the edge
            put_cell(left);
            put_cell(uint16_t(left | 0x0080));
        } else {
            put_cell(*p);
        }
    }
}

const uint8_t* TextScreen::glyph(uint16_t code) {
    if ((code >> 8) == 0) {
        const uint8_t c = uint8_t(code);
        return c >= 0x20 && c <= 0x7E ? CHARGEN.ank[c - 0x20] : CHARGEN.blank;
    }
    // A two-byte character: each cell draws its own half, the right one marked by bit 7 of its
    // low byte.
    const uint16_t base = uint16_t(code & 0xFF7F);
    for (int g = 0; g < 6; ++g)
        if (BOX_WORDS[g] == base) return CHARGEN.box[g][(code & 0x0080) ? 1 : 0];
    return CHARGEN.blank;
}

bool TextScreen::glyph_rows(const TextCell& cell, uint8_t rows[16]) {
    if ((cell.attr & 0x01) == 0) { // not shown
        std::memset(rows, 0, 16);
        return false;
    }
    std::memcpy(rows, glyph(cell.code), 16);
    if (cell.attr & 0x08) rows[15] = 0xFF; // underline
    if (cell.attr & 0x04)
        for (int r = 0; r < 16; ++r) rows[r] = uint8_t(~rows[r]); // reverse
    return true;
}

} // namespace korvax::machine
