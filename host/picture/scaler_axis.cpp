// One axis of the scaling: which picture pixels each host pixel shows, and how much of each.
#include "host/picture/scaler.hpp"

#include <algorithm>

namespace korvax::host {

namespace {

// Made smaller, host pixel o covers [o * picture, (o + 1) * picture) and picture pixel i covers
// [i * size, (i + 1) * size) of one measure: each picture pixel weighs the length it shares, so
// that every one of them weighs the same in the whole. The weights are counted in 256ths of the
// host pixel, rounded at the ends of each share, so that they add up to 256 exactly.
void build_average(ScaleAxis& a, int size, int picture) {
    a.averages = true;
    a.tap_at.assign(size_t(size), 0);
    a.taps.clear();
    for (int o = 0; o < size; ++o) {
        const int64_t from = int64_t(o) * picture, to = from + picture;
        const int first = int(from / size), last = int((to - 1) / size);
        auto at = [&](int64_t unit) {
            return int((2 * 256 * (unit - from) + picture) / (2 * picture));
        };
        a.source[size_t(o)] = first;
        a.next[size_t(o)] = last;
        a.tap_at[size_t(o)] = int(a.taps.size());
        for (int i = first; i <= last; ++i) {
            const int weight =
                at(std::min(to, int64_t(i + 1) * size)) - at(std::max(from, int64_t(i) * size));
            a.taps.push_back(uint16_t(weight));
            if (weight == 0) continue;
            a.first[size_t(i)] = std::min(a.first[size_t(i)], o);
            a.last[size_t(i)] = std::max(a.last[size_t(i)], o);
        }
    }
    // The taps two by two as the bytes of a word, the first low, 0 after the last.
    a.pair_at.assign(size_t(size), 0);
    a.tap_pairs.clear();
    a.byte_taps = true;
    for (int o = 0; o < size; ++o) {
        a.pair_at[size_t(o)] = int(a.tap_pairs.size());
        const uint16_t* taps = a.taps.data() + a.tap_at[size_t(o)];
        const int count = a.next[size_t(o)] - a.source[size_t(o)] + 1;
        for (int t = 0; t < count; t += 2) {
            const uint16_t second = t + 1 < count ? taps[t + 1] : 0;
            a.byte_taps = a.byte_taps && taps[t] < 256 && second < 256;
            a.tap_pairs.push_back(uint16_t(taps[t] | second << 8));
        }
    }
}

} // namespace

void ScaleAxis::build(int size, int picture, bool blend) {
    source.assign(size_t(size), 0);
    next.assign(size_t(size), 0);
    weight.assign(size_t(size), 0);
    first.assign(size_t(picture), size);
    last.assign(size_t(picture), -1);
    blends = averages = false;
    if (size < picture) {
        build_average(*this, size, picture);
        return;
    }
    // Blending only where the whole factor leaves a remainder; the rest is nearest neighbour,
    // by pixel centres.
    const int factor = size / picture;
    const int64_t steps = int64_t(picture) * factor;
    blend = blend && size != steps;
    for (int o = 0; o < size; ++o) {
        int s = 0, wt = 0;
        if (!blend) {
            s = int((int64_t(2 * o + 1) * picture) / (int64_t(2) * size));
        } else {
            // The host pixel's centre on the picture scaled up by the whole factor, in 1/256ths
            // of a step; between the centres of two steps of different picture pixels it blends.
            int64_t q = ((int64_t(2 * o + 1) * steps - size) * 256) / (int64_t(2) * size);
            if (q < 0) q = 0;
            int64_t step = q >> 8;
            int a = int(step / factor);
            int b = step + 1 < steps ? int((step + 1) / factor) : a;
            s = a;
            if (b != a) wt = int(q & 255);
        }
        source[size_t(o)] = s;
        next[size_t(o)] = wt > 0 ? s + 1 : s;
        weight[size_t(o)] = wt;
        first[size_t(s)] = std::min(first[size_t(s)], o);
        last[size_t(s)] = std::max(last[size_t(s)], o);
        if (wt > 0) {
            blends = true;
            first[size_t(s + 1)] = std::min(first[size_t(s + 1)], o);
            last[size_t(s + 1)] = std::max(last[size_t(s + 1)], o);
        }
    }
}

} // namespace korvax::host
