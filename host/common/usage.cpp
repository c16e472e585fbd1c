// The text of --help, written from the option table, with the keys after the options; and what
// --version says.
#include "host/common/options.hpp"

#include <cstring>
#include <string>

namespace korvax::host {

namespace {

// Where the help of an option or a key begins; a longer label has its help on the lines below.
constexpr size_t HELP_COLUMN = 22;

// `label` with its help beside it, a line of help at a time ('\n' between them).
void add_lines(std::string& out, std::string label, const char* help) {
    if (label.size() + 1 > HELP_COLUMN) {
        out += label + "\n";
        label.clear();
    }
    label.resize(HELP_COLUMN, ' ');
    for (const char* line = help; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        const size_t length = end ? size_t(end - line) : std::strlen(line);
        out += label.append(line, length) + "\n";
        label.assign(HELP_COLUMN, ' ');
        line += end ? length + 1 : length;
    }
}

// The heading of the options of one scope; the options of any host have none.
const char* heading(Scope scope) {
    switch (scope) {
    case Scope::any: return "";
    case Scope::screen: return "in a window, as a screensaver module and on Wayland's layers:";
    case Scope::window: return "in a window of its own:";
    case Scope::module: return "as a screensaver module (it takes no input):";
    case Scope::layers:
        return "on Wayland, for an idle daemon (a compositor with the layer shell):";
    case Scope::headless:
    case Scope::headless_only: break;
    }
    return "headless (virtual time, no window):";
}

constexpr KeyHelp KEYS[] = {
    {"TAB",
     "the standings board, and back to the race; on the title\n"
     "it ends KORVAX",
     "standings and back (on the title: end)"},
    {"left button", "the standings board, and back to the race", "standings and back"},
    {"other keys, right button",
     "end KORVAX; on the board, back to the race (keys without\n"
     "a character, such as F1..F10, do nothing)",
     "end (on the board: back; F1..F10: nothing)"},
    {"Alt+Enter", "fullscreen, and back", "fullscreen"},
};

std::string write_usage() {
    std::string out = "usage: korvax [options] [--] [program arguments]\n"
                      "\n"
                      "Any program argument shows the start-up information screen first.\n";
    const char* section = nullptr;
    for (const HostOption& option : host_options()) {
        if (section == nullptr || std::strcmp(heading(option.scope), section) != 0) {
            section = heading(option.scope);
            out += *section == '\0' ? "\n" : std::string("\n") + section + "\n";
        }
        std::string label =
            std::string("  ") + option.name + (*option.value ? " " : "") + option.value;
        if (option.also != nullptr)
            label += std::string(", ") + option.also + (*option.value ? " " : "") + option.value;
        add_lines(out, label, option.help);
    }
    out += "\n"
           "Numbers are decimal digits only (no sign, spaces or 0x); --hz may have a fraction.\n"
           "\n"
           "keys and buttons in a window (a screensaver module takes none):\n";
    for (const KeyHelp& key : key_help()) add_lines(out, std::string("  ") + key.input, key.help);
    return out + "A held button repeats after half a second, then every eighth of a second.\n";
}

} // namespace

std::span<const KeyHelp> key_help() {
    return KEYS;
}

const char* usage_text() {
    static const std::string text = write_usage();
    return text.c_str();
}

const char* version_text() {
    return "korvax " KORVAX_VERSION "\n";
}

} // namespace korvax::host
