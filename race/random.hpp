// The race's one source of chance: a 32-bit linear congruential generator.
#pragma once

#include "race/cars.hpp"

#include <cstdint>

namespace korvax {

// The generator's state is race.random_seed.

void seed_random(uint16_t seed);

// Steps the state and returns bits 16..30 of the new state: 0..32767.
uint16_t random();

} // namespace korvax
