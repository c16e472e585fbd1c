// --fps: the frames a second the viewer saw, the late and the dropped ones, and the CPU the
// process used, over about the last second, in a box at the bottom left corner of the scaled
// picture, written in the machine's own character generator.
#pragma once

#include "host/common/platform.hpp"
#include "host/common/run_stats.hpp"
#include "host/picture/geometry.hpp"

#include <cstdint>

namespace korvax::host {

class FpsOverlay {
  public:
    // The figures are taken again this often.
    static constexpr int64_t EVERY_NS = 1'000'000'000;
    // Four lines of a label and a figure: "fps", "late", "dropped", "CPU".
    static constexpr int LINES = 4, COLUMNS = 14;
    // A line shows rows FIRST_ROW.. of the character generator's 8 x 16 cells, which hold all of
    // the ink of the characters it uses, and a blank row between lines.
    static constexpr int CELL_W = 8, FIRST_ROW = 3, ROWS = 13, LINE_PITCH = ROWS + 1;
    static constexpr int PAD_X = 4, PAD_Y = 3;
    // The box in host pixels, before it is cut to the picture.
    static constexpr int BOX_W = 2 * PAD_X + COLUMNS * CELL_W;
    static constexpr int BOX_H = 2 * PAD_Y + LINES * LINE_PITCH - 1;

    FpsOverlay();

    // Whether the figures are due again at `now_ns`.
    bool due(int64_t now_ns) const { return now_ns >= next_ns_; }
    // Takes the run's figures as they stand at `now_ns`: its frames so far as the pacer counts
    // them, and the CPU time the process has used. The lines show the rates since the figures
    // before; the first figures only start the count. Counts that went back (a run began again)
    // count from 0.
    void update(const FrameFigures& frames, int64_t cpu_ns, int64_t now_ns);
    // When they are due: the figures from `frames()`, asked for only then, and the process's
    // CPU time. True when the lines were taken again: the box is to be shown again.
    template <class Frames> bool refresh(int64_t now_ns, const Frames& frames) {
        if (!due(now_ns)) return false;
        update(frames(), process_usage().cpu_ns, now_ns);
        return true;
    }
    // Line i as it shows, COLUMNS characters.
    const char* line(int i) const { return lines_[i]; }

    // Where the box lies in a picture rectangle of w x h host pixels, relative to it: its bottom
    // left corner, cut to the rectangle.
    static Rect place(int w, int h);
    // The part of the machine's picture under the box in a picture rectangle of w x h, and a
    // pixel more around it for the pixels the scaler blends: what a host marks as changed when
    // the lines are taken again, so that the box is drawn again with the picture under it.
    static Box picture_part(int w, int h);

    // Draws what of the box lies in `part` of a picture rectangle of w x h host pixels
    // (relative to it), whose pixels have just been written: `at` is the part's top left pixel,
    // `pitch` the host's row length in pixels. Under the box the picture is dimmed to a
    // quarter and the lines drawn over it in white; `alpha` is ORed into every pixel written.
    void draw(uint32_t* at, int pitch, const Rect& part, int w, int h, uint32_t alpha) const;

  private:
    void set_line(int i, const char* label, const char* figure);

    char lines_[LINES][COLUMNS + 1] = {};
    int64_t next_ns_ = INT64_MIN; // the first look takes the first figures
    bool counting_ = false;
    int64_t last_ns_ = 0, last_cpu_ns_ = 0;
    int64_t last_shown_ = 0, last_late_ = 0, last_dropped_ = 0;
};

} // namespace korvax::host
