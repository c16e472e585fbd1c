// The race's one source of chance.
#include "race/random.hpp"

namespace korvax {

void seed_random(uint16_t seed) {
    race.random_seed = seed;
}

uint16_t random() {
    race.random_seed =
        race.random_seed * 22695477u + 1u; // wraps modulo 2^32 by unsigned arithmetic
    return uint16_t((race.random_seed >> 16) & 0x7FFF);
}

} // namespace korvax
