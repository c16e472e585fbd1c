// The text screen: 80 x 25 cells of a character word and an attribute, the cursor, the BIOS calls
// that show and hide the cursor and fill the screen (INT 18h 11h, 12h, 16h), the console's text
// output onto it (a two-byte character takes two cells), and the character generator that gives
// each cell its 8 x 16 glyph.
#pragma once

#include "machine/machine.hpp"

#include <cstdint>

namespace korvax::machine {

class TextScreen {
  public:
    void reset();
    void int18h(Regs& r);
    // 1-based column and row; a position outside the screen is ignored.
    void locate(int column, int row);
    void print(const char* text);

    const TextCell* cells() const { return cells_; }
    // Marked anew by every write to the cells.
    uint32_t generation() const { return written_; }
    bool cursor_visible() const { return cursor_visible_; }
    int cursor_column() const { return column_; } // 0-based
    int cursor_row() const { return row_; }

    // The 16 rows of ink of a cell as the character generator draws it, attributes applied
    // (underline, reverse); false when the cell shows no ink at all.
    static bool glyph_rows(const TextCell& cell, uint8_t rows[16]);
    // The 16 rows of the glyph of a character word, before attributes (a blank one for a word
    // the character generator has nothing for).
    static const uint8_t* glyph(uint16_t code);

  private:
    void fill(uint16_t code, uint8_t attr);
    void put_cell(uint16_t code);

    TextCell cells_[TEXT_COLUMNS * TEXT_ROWS];
    uint32_t written_ = next_write_mark();
    bool cursor_visible_ = true;
    int column_ = 0, row_ = 0;
    uint8_t attr_ = 0xE1;
};

} // namespace korvax::machine
