// The keys and buttons on one line, as --help lists them: the page shows it under the picture.
#pragma once

#include "host/common/options.hpp"

#include <string>

namespace korvax::host {

inline std::string key_line() {
    std::string line;
    for (const KeyHelp& key : key_help())
        line += (line.empty() ? "" : " \u00b7 ") + std::string(key.input) + ": " + key.brief;
    return line;
}

} // namespace korvax::host
