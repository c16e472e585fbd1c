// The program as a host may read it.
#include "app/snapshot.hpp"

#include "app/program.hpp"
#include "pc98/drivers.hpp"
#include "race/cars.hpp"
#include "view/track.hpp"

#include <cstring>

namespace korvax {

// Gives hosts copies of the live race, view, board and mouse state, the size of the program's
// data, and pointers to its art. The snapshot is filled into the caller's record and does not
// follow later changes, while the art pointers refer to the program's own tables.
static_assert(SNAPSHOT_CARS == CAR_COUNT);
// Keeps the raw copy of the cars in step: 21 words are 42 bytes a car. It checks size only, not
// field order.
static_assert(sizeof(CarState) == sizeof(uint16_t) * SNAPSHOT_CAR_FIELDS);

void take_snapshot(ProgramSnapshot& s) {
    s.random_seed = race.random_seed;
    std::memcpy(s.cars, race.cars, sizeof s.cars); // a car record is its 21 words in order
    std::memcpy(s.running_order, race.running_order, sizeof s.running_order);
    std::memcpy(s.draw_order, view.draw_order, sizeof s.draw_order);
    s.race_finished = race.race_finished;
    s.finisher_count = race.finisher_count;
    s.pit_interval_base = race.pit_interval_base;
    s.flag_x = view.flag_x;
    s.flag_y = view.flag_y;
    s.flag_countdown = view.flag_countdown;
    s.board_line = board.board_line;
    s.board_countdown = board.board_countdown;
    s.left_click = drivers.mouse.left_click;
    s.right_click = drivers.mouse.right_click;
}

uint32_t program_data_bytes() {
    constexpr std::size_t state =
        sizeof(RaceState) + sizeof(ViewState) + sizeof(BoardState) + sizeof(DriverState);
    // The flag image counts twice, once for the running sign and once for the finished one.
    constexpr std::size_t tables = CAR_SHEET_BYTES + 2 * FLAG_IMAGE_BYTES + TEXT_FONT_BYTES +
                                   sizeof(palettes) + sizeof(driver_table) + sizeof(pace_table) +
                                   sizeof(livery_table) + sizeof(lane_table);
    return uint32_t(state + tables);
}

ProgramArt program_art() {
    // Values are matched to ProgramArt by position, and swapped pointers of the same type would
    // still compile.
    return {car_sprites,        CAR_SHEET_BYTES,
            flag_image_running, flag_image_finished,
            FLAG_IMAGE_BYTES,   text_font,
            TEXT_FONT_CODES,    palettes + PALETTE_RACE * PALETTE_BYTES};
}

} // namespace korvax
