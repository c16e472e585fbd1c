// The trackside sign: it jumps to a new place beside the track every 60 race frames, and turns
// into the finish sign once the race has been won.
#include "pc98/graphics.hpp"
#include "race/random.hpp"
#include "view/art/flag_art.hpp"
#include "view/image_art.hpp"
#include "view/track.hpp"

namespace korvax {

namespace {

constexpr int SIGN_W = 64, SIGN_H = 32;

// Runs at compile time, so a row of the wrong length or a letter that is no colour stops the
// build.
template <int Rows> constexpr bool sign_art_ok(const char* const (&image)[Rows]) {
    for (const char* row : image) {
        if (art::length(row) != SIGN_W) return false;
        for (int x = 0; x < SIGN_W; ++x)
            if (!art::is_colour(row[x])) return false;
    }
    return Rows == SIGN_H;
}
static_assert(sign_art_ok(art::flag_running_art) && sign_art_ok(art::flag_finished_art),
              "signs are 64 x 32 pixels");

constexpr auto RUNNING = image_art::halves(art::flag_running_art);
constexpr auto FINISHED = image_art::halves(art::flag_finished_art);
static_assert(RUNNING.size() == FLAG_IMAGE_BYTES && FINISHED.size() == FLAG_IMAGE_BYTES);

// Each image holds its left 32 columns first, then its right 32, so this is also the offset of the
// right half.
constexpr uint16_t HALF_BYTES = FLAG_IMAGE_BYTES / 2;

} // namespace

const uint8_t* const flag_image_running = RUNNING.data();
const uint8_t* const flag_image_finished = FINISHED.data();

void tick_flag() {
    view.flag_countdown = uint16_t(view.flag_countdown - 1);
    // A countdown of 1 triggers the jump; one already at 0 would wrap to 65535 and wait that many
    // more calls.
    if (view.flag_countdown != 0) return;
    view.flag_countdown = FLAG_PERIOD;
    // Must come before the new position is stored, since erase_flag clears wherever flag_x and
    // flag_y point.
    erase_flag();
    // Remainders of 19 and 15 give the furthest place, x = 184 and y = 272. Swapping the two draws
    // would change the places a given random sequence yields.
    view.flag_x = uint16_t(32 + 8 * (random() % 20));  // x first,
    view.flag_y = uint16_t(32 + 16 * (random() % 16)); // then y
    draw_flag();
}

void erase_flag() {
    fill_box(view.flag_x, view.flag_y, uint16_t(view.flag_x + SIGN_W - 1),
             uint16_t(view.flag_y + SIGN_H - 1), 0);
}

void draw_flag() {
    const uint8_t* image = race.race_finished == 0 ? flag_image_running : flag_image_finished;
    put_image(image, view.flag_x, view.flag_y, SIGN_H);
    put_image(image + HALF_BYTES, uint16_t(view.flag_x + 32), view.flag_y, SIGN_H);
}

} // namespace korvax
