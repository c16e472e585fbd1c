// The two trackside signs, 64 x 32 each: a white-framed panel with a dark edge and a grey
// shadow on its right and lower sides, lettered in a 3 x 5 alphabet.
#pragma once

namespace korvax::art {

// The art is laid out one pixel row a line.
// clang-format off

// While the race runs: the championship, and the flag of Japan in the upper right.
inline constexpr const char* flag_running_art[32] = {
    "..FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF......",
    ".F........................................................F.....",
    "F..........................................................F....",
    "F...F.FFF.FFF.FFF....FFF.F..F.................FFFFFFFFFFF..F1...",
    "F..FF.F.F.F.F...F....F...F.F.F................FFFFFFFFFFF..F1EEE",
    "F...F.FFF.FFF.FFF....FF..F.FFF................FFFF222FFFF..F1EEE",
    "F...F...F...F.F......F...F.F.F................FFF22222FFF..F1EEE",
    "F...F.FFF.FFF.FFF....F...F.F.F................FFF22222FFF..F1EEE",
    "F.............................................FFF22222FFF..F1EEE",
    "F..FFF.FFF.FF..F...F.F.F.F....F......F........FFFF222FFFF..F1EEE",
    "F..F...F.F.F.F.FF.FF.F.F.F...F.F....FF........FFFFFFFFFFF..F1EEE",
    "F..FF..F.F.FF..F.F.F.F.F.F...FFF.....F........FFFFFFFFFFF..F1EEE",
    "F..F...F.F.F.F.F...F.F.F.F...F.F.....F.....................F1EEE",
    "F..F...FFF.F.F.F...F.FFF.FFF.F.F.....F.....................F1EEE",
    "F..........................................................F1EEE",
    "F..F...F.FFF.FF..F...FF....................................F1EEE",
    "F..F...F.F.F.F.F.F...F.F...................................F1EEE",
    "F..F.F.F.F.F.FF..F...F.F...................................F1EEE",
    "F..FF.FF.F.F.F.F.F...F.F...................................F1EEE",
    "F..F...F.FFF.F.F.FFF.FF....................................F1EEE",
    "F..........................................................F1EEE",
    "F..FFF.F.F..F..F...F.FFF.F.FFF.F..F.FFF.F.F.F.FFF..........F1EEE",
    "F..F...F.F.F.F.FF.FF.F.F.F.F.F.FF.F.F...F.F.F.F.F..........F1EEE",
    "F..F...FFF.FFF.F.F.F.FFF.F.F.F.F.FF.FFF.FFF.F.FFF..........F1EEE",
    "F..F...F.F.F.F.F...F.F...F.F.F.F..F...F.F.F.F.F............F1EEE",
    "F..FFF.F.F.F.F.F...F.F...F.FFF.F..F.FFF.F.F.F.F............F1EEE",
    "F..........................................................F1EEE",
    ".F........................................................F.1EEE",
    "..FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF..1EEE",
    "...1111111111111111111111111111111111111111111111111111111111EEE",
    "....EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE",
    "....EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE"
};

// Once the race has been won: FINISH!, a chequered flag, and a car seen from the side.
inline constexpr const char* flag_finished_art[32] = {
    "..FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF......",
    ".F........................................................F.....",
    "F..........................................................F....",
    "F..FFF.F.F..F.F.FFF.F.F.F........FF..FF..FF..FF..FF..FF..FFF1...",
    "F..F...F.FF.F.F.F...F.F.F........FF..FF..FF..FF..FF..FF..FFF1EEE",
    "F..FF..F.F.FF.F.FFF.FFF.F..........FF..FF..FF..FF..FF..FF..F1EEE",
    "F..F...F.F..F.F...F.F.F............FF..FF..FF..FF..FF..FF..F1EEE",
    "F..F...F.F..F.F.FFF.F.F.F........FF..FF..FF..FF..FF..FF..FFF1EEE",
    "F................................FF..FF..FF..FF..FF..FF..FFF1EEE",
    "F..................................FF..FF..FF..FF..FF..FF..F1EEE",
    "F..................................FF..FF..FF..FF..FF..FF..F1EEE",
    "F................................FF..FF..FF..FF..FF..FF..FFF1EEE",
    "F................................FF..FF..FF..FF..FF..FF..FFF1EEE",
    "F..................................FF..FF..FF..FF..FF..FF..F1EEE",
    "F..................................FF..FF..FF..FF..FF..FF..F1EEE",
    "F................................FF..FF..FF..FF..FF..FF..FFF1EEE",
    "F................................FF..FF..FF..FF..FF..FF..FFF1EEE",
    "F..................................FF..FF..FF..FF..FF..FF..F1EEE",
    "F....FFFF..........................FF..FF..FF..FF..FF..FF..F1EEE",
    "F......F...FF.FF.................FF..FF..FF..FF..FF..FF..FFF1EEE",
    "F......F...FFFFFFFF..............FF..FF..FF..FF..FF..FF..FFF1EEE",
    "F......FF.FFFFFFFFFF.FF............FF..FF..FF..FF..FF..FF..F1EEE",
    "F.....F..FFFFFFFFFFFF..FFFFF.......FF..FF..FF..FF..FF..FF..F1EEE",
    "F.....F..F..........F..F.FFF.....FF..FF..FF..FF..FF..FF..FFF1EEE",
    "F......FF............FF..........FF..FF..FF..FF..FF..FF..FFF1EEE",
    "F..........................................................F1EEE",
    "F..........................................................F1EEE",
    ".F........................................................F.1EEE",
    "..FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF..1EEE",
    "...1111111111111111111111111111111111111111111111111111111111EEE",
    "....EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE",
    "....EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE"
};

// clang-format on

} // namespace korvax::art
