// Prints the line of keys, HTML-escaped, for the page to hold from the start: laid out with the
// page, it costs nothing when the program gives the same line.
#include "host/web/key_line.hpp"

#include <cstdio>

int main() {
    std::string html;
    for (char c : korvax::host::key_line()) {
        switch (c) {
        case '&': html += "&amp;"; break;
        case '<': html += "&lt;"; break;
        case '>': html += "&gt;"; break;
        default: html += c;
        }
    }
    std::puts(html.c_str()); // the line as one line of output
    return 0;
}
