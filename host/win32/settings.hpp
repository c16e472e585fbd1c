// The screensaver's settings, kept under HKEY_CURRENT_USER\Software\KORVAX: which race it runs
// and at what pace.
#pragma once

#include "host/common/options.hpp"

#include <cstdint>

namespace korvax::host {

struct SaverSettings {
    bool new_race = true; // else the race of `race`
    uint16_t race = 0;
    bool display_rate = false; // else the PC-9801's 56.424 Hz
};

// What is stored; the defaults for anything missing or unreadable.
SaverSettings load_settings();
// False when the registry would not take them.
bool store_settings(const SaverSettings& settings);
// The options that run them.
void apply_settings(const SaverSettings& settings, Options& options);

// The settings dialog, owned by `owner` (0: none); stores what it is left with by OK. Returns
// the exit status.
int run_settings_dialog(uint64_t owner);

} // namespace korvax::host
