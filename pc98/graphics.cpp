// Drawing straight into the visible planes, byte by byte, never pixel by pixel. Every write is
// kept inside the 32,000 bytes of a plane, whatever a caller passes.
#include "pc98/graphics.hpp"

#include "machine/machine.hpp"

#include <cstring>

namespace korvax {

const uint8_t LEFT_EDGE_MASK[8] = {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
const uint8_t RIGHT_EDGE_MASK[8] = {0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};

namespace {

uint16_t byte_offset(uint16_t x, uint16_t y) {
    return uint16_t(y * LINE_BYTES + x / 8);
}

void io_delay() {
    machine::out(0x5F, 0);
} // the usual recovery write to an unused port

} // namespace

void paint_byte(uint16_t offset, uint8_t mask, uint8_t colour) {
    if (offset >= PLANE_SIZE) return;
    for (int p = 0; p < 4; ++p) {
        uint8_t& b = machine::plane_to_draw(p)[offset];
        b = (colour >> p) & 1 ? uint8_t(b | mask) : uint8_t(b & ~mask);
    }
    machine::drew(offset, offset);
}

void fill_byte(uint16_t offset, uint8_t colour) {
    if (offset >= PLANE_SIZE) return;
    for (int p = 0; p < 4; ++p) machine::plane_to_draw(p)[offset] = (colour >> p) & 1 ? 0xFF : 0x00;
    machine::drew(offset, offset);
}

void fill_span(uint16_t x1, uint16_t x2, uint16_t y, uint8_t colour) {
    if (x2 < x1) {
        uint16_t t = x1;
        x1 = x2;
        x2 = t;
    }
    uint16_t left = byte_offset(x1, y), right = byte_offset(x2, y);
    uint8_t left_mask = LEFT_EDGE_MASK[x1 % 8], right_mask = RIGHT_EDGE_MASK[x2 % 8];
    if (left == right) {
        paint_byte(left, uint8_t(left_mask & right_mask), colour);
        return;
    }
    paint_byte(left, left_mask, colour);
    for (uint16_t o = uint16_t(left + 1); o < right; ++o) fill_byte(o, colour);
    paint_byte(right, right_mask, colour);
}

void fill_box(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t colour) {
    uint16_t top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
    for (uint32_t row = top; row <= bottom; ++row) fill_span(x1, x2, uint16_t(row), colour);
}

void put_image(const uint8_t* image, uint16_t x, uint16_t y, uint16_t rows) {
    uint8_t* const planes[4] = {machine::plane_to_draw(0), machine::plane_to_draw(1),
                                machine::plane_to_draw(2), machine::plane_to_draw(3)};
    uint16_t offset = byte_offset(x, y);
    // An image that runs past the plane's end counts as drawn anywhere: its offsets wrap.
    if (rows > 0) {
        const unsigned last = offset + (rows - 1u) * LINE_BYTES + 3u;
        if (last < PLANE_SIZE)
            machine::drew(offset, last);
        else
            machine::drew(0, PLANE_SIZE - 1);
    }
    for (uint16_t r = 0; r < rows; ++r, image += IMAGE_ROW_BYTES) {
        if (offset + 4u <= PLANE_SIZE) {
            for (int p = 0; p < 4; ++p) std::memcpy(planes[p] + offset, image + 4 * p, 4);
        } else {
            for (int p = 0; p < 4; ++p)
                for (unsigned j = 0; j < 4; ++j)
                    if (uint16_t(offset + j) < PLANE_SIZE)
                        planes[p][uint16_t(offset + j)] = image[4 * p + j];
        }
        offset = uint16_t(offset + LINE_BYTES);
    }
}

void clear_graphics(uint8_t colour) {
    for (int p = 0; p < 4; ++p)
        std::memset(machine::plane(p), (colour >> p) & 1 ? 0xFF : 0x00, PLANE_SIZE);
}

void clear_text_screen() {
    machine::Regs r;
    r.set_ah(0x16);
    r.dx = 0xE100; // DH attribute E1h (white, shown), DL character 00h
    machine::int18h(r);
}

void display_start() {
    io_delay();
    machine::out(0x6A, 0x01); // sixteen colours, analog palette
    io_delay();
    machine::out(0x68, 0x08);
    machine::Regs r;
    r.set_ah(0x42);
    r.cx = 0xC000; // CH = C0h: 640x400, colour, bank 0
    machine::int18h(r);
    r = {};
    r.set_ah(0x12); // text cursor off
    machine::int18h(r);
    r = {};
    r.set_ah(0x40); // graphics display on
    machine::int18h(r);
}

void display_stop() {
    machine::Regs r;
    r.set_ah(0x41); // graphics display off
    machine::int18h(r);
    r = {};
    r.set_ah(0x11); // text cursor on
    machine::int18h(r);
}

} // namespace korvax
