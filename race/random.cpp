// The race's one source of chance.
#include "race/random.hpp"

namespace korvax {

uint32_t random_seed = 0;

void seed_random(uint16_t seed) {
    random_seed = seed;
}

uint16_t random() {
    random_seed = random_seed * 22695477u + 1u; // wraps modulo 2^32 by unsigned arithmetic
    return uint16_t((random_seed >> 16) & 0x7FFF);
}

} // namespace korvax
