// The x axis made larger as the vector kernels read it: for each eight host pixels, where the
// picture pixels they take lie and how each is weighed, in the order the kernels use them.
#include "host/picture/scaler_rows.hpp"

#include <algorithm>
#include <array>
#include <map>

using korvax::machine::SCREEN_W;

namespace korvax::host::rows {

namespace {

// The axis and the vector being built: at(i) is the host pixel that lane i stands for, kept
// inside the row at its ends.
struct Building {
    const int *source, *next, *weight;
    int size, shift, width, v;
    size_t at(int i) const { return size_t(std::clamp(width * v + i - shift, 0, size - 1)); }
    int blended_in(int i) const { return weight[at(i)] > 0 ? next[at(i)] : source[at(i)]; }
};

// Eight host pixels never reach past eight picture pixels, nor their blended-in ones past the
// eight after the first: the vector loads those two eights (kept inside the row at its end) and
// puts them in place. Where nothing is blended in, what the second eight gives is weighed by 0,
// so any of them does. Made larger by 8/7 or more, the blended-in ones lie in the first eight
// too, and the weights go as byte pairs. False where they do not.
bool build_eights(VectorTables& t, const Building& b) {
    const size_t v = size_t(b.v);
    const int start = std::min(b.source[b.at(0)], SCREEN_W - 8);
    const int next_start = std::min(b.source[b.at(0)] + 1, SCREEN_W - 8);
    t.bases[2 * v] = start;
    t.bases[2 * v + 1] = next_start;
    int32_t* from = t.from.data() + 16 * v;
    int32_t* one = t.from_one.data() + 16 * v;
    bool one_window = true;
    for (int i = 0; i < 8; ++i) {
        from[i] = one[i] = b.source[b.at(i)] - start;
        from[8 + i] = b.weight[b.at(i)] > 0 ? b.next[b.at(i)] - next_start : 0;
        one[8 + i] = b.blended_in(i) - start;
        one_window = one_window && one[8 + i] < 8;
    }
    // Widened or unpacked, the low eight bytes of each half (pixels 0, 1 and 4, 5) come first,
    // then the high eight (2, 3 and 6, 7).
    for (int half = 0; half < 2; ++half)
        for (int j = 0; j < 8; ++j) {
            const int low = b.weight[b.at(4 * half + j / 4)],
                      high = b.weight[b.at(4 * half + 2 + j / 4)];
            int16_t* w = t.wide.data() + 32 * v + 8 * size_t(half) + size_t(j);
            w[0] = int16_t(128 * low);
            w[16] = int16_t(128 * high);
            uint8_t* pair = t.pairs.data() + 64 * v + 16 * size_t(half) + 2 * size_t(j);
            pair[0] = uint8_t(low > 0 ? 256 - low : 128);
            pair[1] = uint8_t(low > 0 ? low : 128);
            pair[32] = uint8_t(high > 0 ? 256 - high : 128);
            pair[33] = uint8_t(high > 0 ? high : 128);
        }
    return one_window;
}

// Each half of the vector (four host pixels) from the four picture pixels at its lane base,
// one byte shuffle of the lane putting each host pixel's bytes beside those blended into them:
// pixels 0, 1 of each half in the first shuffle and 2, 3 in the second, as the weight pairs
// lie. False where a half reaches past four picture pixels.
bool build_lanes(VectorTables& t, const Building& b) {
    bool fits = true;
    for (int lane = 0; lane < 2; ++lane) {
        const int base = std::min(b.source[b.at(4 * lane)], SCREEN_W - 4);
        t.lane_bases[2 * size_t(b.v) + size_t(lane)] = base;
        for (int k = 0; k < 4; ++k) {
            const int from = b.source[b.at(4 * lane + k)] - base,
                      in = b.blended_in(4 * lane + k) - base;
            fits = fits && from >= 0 && in <= 3;
            uint8_t* pick = t.picks.data() + 64 * size_t(b.v) + (k >= 2 ? 32 : 0) +
                            16 * size_t(lane) + 8 * size_t(k % 2);
            for (int byte = 0; byte < 4; ++byte) {
                pick[2 * byte] = uint8_t(4 * std::clamp(from, 0, 3) + byte);
                pick[2 * byte + 1] = uint8_t(4 * std::clamp(in, 0, 3) + byte);
            }
        }
    }
    return fits;
}

// Sixteen host pixels and the ones they blend in from the sixteen picture pixels at the
// vector's base: which each takes (from[16v..16v+15]); for a blend, the byte permute that puts
// bytes 0 and 2 of each host pixel beside the same bytes of the pixel blended into it, in the
// host pixel's own four bytes (picks[128v..128v+63]; the same plus one puts bytes 1 and 3),
// and the weight pairs in the same places (picks[128v + 64...]). False where they reach past
// sixteen.
bool build_sixteens(VectorTables& t, const Building& b) {
    const size_t v = size_t(b.v);
    const int base = std::min(b.source[b.at(0)], SCREEN_W - 16);
    t.bases[2 * v] = t.bases[2 * v + 1] = base;
    bool fits = true;
    for (int i = 0; i < 16; ++i) {
        const int from = b.source[b.at(i)] - base, in = b.blended_in(i) - base;
        fits = fits && from >= 0 && in < 16;
        t.from[16 * v + size_t(i)] = std::clamp(from, 0, 15);
        const int w = b.weight[b.at(i)];
        for (int half = 0; half < 2; ++half) {
            uint8_t* at = t.picks.data() + 128 * v + 4 * size_t(i) + 2 * size_t(half);
            at[0] = uint8_t(4 * std::clamp(from, 0, 15) + 2 * half);
            at[1] = uint8_t(4 * std::clamp(in, 0, 15) + 2 * half);
            at[64] = uint8_t(w > 0 ? 256 - w : 128);
            at[65] = uint8_t(w > 0 ? w : 128);
        }
    }
    return fits;
}

// Each vector's picks kept once for all the vectors that have the same ones: a row at a simple
// scale is the same few vectors over and over, and its picks then stay in the first-level cache
// beside the host rows being written.
void share_entries(VectorTables& t) {
    constexpr size_t ENTRY = 128;
    const size_t vectors = t.picks.size() / ENTRY;
    std::map<std::array<uint8_t, ENTRY>, uint16_t> kept;
    Aligned<uint8_t> shared;
    t.entries.assign(vectors, 0);
    for (size_t v = 0; v < vectors; ++v) {
        std::array<uint8_t, ENTRY> bytes;
        std::copy_n(t.picks.begin() + std::ptrdiff_t(ENTRY * v), ENTRY, bytes.begin());
        const auto [at, added] = kept.try_emplace(bytes, uint16_t(kept.size()));
        if (added) shared.insert(shared.end(), bytes.begin(), bytes.end());
        t.entries[v] = at->second;
    }
    t.picks = std::move(shared);
}

} // namespace

void VectorTables::build(const int* source, const int* next, const int* weight, int size,
                         int grid_shift, int grid_width) {
    shift = grid_shift;
    width = grid_width;
    const size_t vectors = size_t(size + shift + width - 1) / size_t(width);
    bases.assign(2 * vectors, 0);
    lane_bases.assign(width == 8 ? 2 * vectors : 0, 0);
    from.assign(16 * vectors, 0);
    from_one.assign(width == 8 ? 16 * vectors : 0, 0);
    wide.assign(width == 8 ? 32 * vectors : 0, 0);
    pairs.assign(width == 8 ? 64 * vectors : 0, 0);
    picks.assign(size_t(width) * 8 * vectors, 0);
    one_window = lanes = fits = true;
    for (int v = 0; v < int(vectors); ++v) {
        const Building b{source, next, weight, size, shift, width, v};
        if (width == 16) {
            fits = build_sixteens(*this, b) && fits;
            continue;
        }
        one_window = build_eights(*this, b) && one_window;
        lanes = build_lanes(*this, b) && lanes;
    }
    if (width == 16) {
        one_window = lanes = false;
        share_entries(*this);
    }
}

} // namespace korvax::host::rows
