// Fuzz target: the same bytes as a command line (words split at NUL bytes) and as an input script.
// Whatever comes in, the parsers either take it within their bounds or refuse it with one short
// line that a terminal shows as it is.
#include "host/common/options.hpp"
#include "host/headless/input_script.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace korvax::host;

namespace {

// Aborting is what makes the fuzzer count the input as a failure and keep it. The detail is cut at
// 300 bytes, and callers build it even when the check holds.
void require(bool ok, const char* what, const std::string& detail) {
    if (ok) return;
    std::fprintf(stderr, "broken: %s: %.300s\n", what, detail.c_str());
    std::abort();
}

void check_message(const std::string& error) {
    // The emptiness check passes an empty detail, so only the fixed text tells what broke.
    require(!error.empty(), "a refusal without a message", error);
    require(error.size() <= 600, "a message longer than 600 bytes", error);
    // Line breaks are below 0x20, so this also holds the message to one line. The cast keeps bytes
    // from 0x80 up, as in UTF-8, from turning negative where char is signed and failing.
    for (char c : error)
        require((unsigned char)c >= 0x20 && c != 0x7F, "a control character in a message", error);
}

void script(const uint8_t* data, size_t size) {
    // Built with its length, so NUL bytes stay in the text instead of ending it.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<InputEvent> events;
    std::string error;
    if (!parse_input_script(text, "fuzz.txt", events, error)) {
        check_message(error);
        return;
    }
    for (size_t i = 0; i < events.size(); ++i) {
        const InputEvent& e = events[i];
        require(e.wait >= 0, "a negative wait", std::to_string(e.wait));
        // Equal waits are allowed: several events may fall on one wait.
        require(i == 0 || events[i - 1].wait <= e.wait, "events out of order", "");
        if (e.kind == InputEvent::Kind::Move)
            require(e.dx >= -1000000 && e.dx <= 1000000 && e.dy >= -1000000 && e.dy <= 1000000,
                    "motion out of bounds", std::to_string(e.dx) + " " + std::to_string(e.dy));
    }
}

// Bytes "a", NUL, "b" give korvax, a, b; two NULs in a row give an empty word, and no bytes at all
// give korvax and one empty word.
void command_line(const uint8_t* data, size_t size) {
    std::vector<std::string> words{"korvax"};
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += char(data[i]);
        }
    }
    words.push_back(word);
    // These pointers lead into the strings of words, which must not grow or change from here on.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    // Ends the array as main's argv ends; argc comes from words and leaves it out.
    argv.push_back(nullptr);
    Options o;
    std::string error;
    const int argc = int(words.size());
    if (!parse_options(argc, argv.data(), o, error)) {
        check_message(error);
        return;
    }
    require(o.program_argc >= 1 && o.program_argc <= argc, "program_argc", "");
    // A NaN fails both comparisons, so it is caught here too.
    require(o.hz >= 1.0 && o.hz <= 1000.0, "--hz out of bounds", std::to_string(o.hz));
    require(o.scale >= 0 && o.scale <= 16, "--scale out of bounds", std::to_string(o.scale));
    require(o.frames >= -1, "--frames below -1", std::to_string(o.frames));
    for (const std::string* path : {&o.trace_path, &o.record_path, &o.input_path})
        require(path->empty() || o.headless || o.help || o.version || !o.dump_assets_dir.empty(),
                "a headless-only option taken for the window", *path);
    for (const auto* list : {&o.shots, &o.plane_dumps})
        for (const Shot& s : *list) require(!s.path.empty(), "an empty output name", "");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    script(data, size);
    command_line(data, size);
    return 0;
}
