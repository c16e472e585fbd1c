// The headless host's input script: one timed event a line.
#pragma once

#include "host/headless/output_file.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace korvax::host {

struct InputEvent {
    enum class Kind { Key, Button, Move };
    int64_t wait = 0; // takes effect at the end of this wait; 0: before the program starts
    Kind kind = Kind::Key;
    uint16_t key_word = 0;
    bool left = false, down = false; // Button: which one, and pressed or released
    int dx = 0, dy = 0;              // Move
};

// What a script may hold; beyond it the script is refused as it is read, so that an endless
// input (a device, a pipe that never ends) cannot fill the memory.
constexpr size_t INPUT_SCRIPT_MAX_LINE_BYTES = 4096;
constexpr size_t INPUT_SCRIPT_MAX_LINES = 1000000;
constexpr size_t INPUT_SCRIPT_MAX_BYTES = size_t(64) << 20;

// Parses a whole script. Events come out ordered by wait, those of one wait in file order.
// On a malformed line returns false with `error` naming the file and the line.
bool parse_input_script(const std::string& text, const std::string& file_name,
                        std::vector<InputEvent>& events, std::string& error);

// Reads and parses the script at `path` ("-": the standard input) piece by piece.
bool read_input_script(const std::string& path, std::vector<InputEvent>& events,
                       std::string& error);

// The script's file, opened before the outputs are, so that it can be told from them.
class ScriptFile {
  public:
    ScriptFile() = default;
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;
    ~ScriptFile();

    // Opens the script at `path` ("-": the standard input).
    bool open(const std::string& path, std::string& error);
    // The file it is, where an output could be the same file: a regular file or a FIFO (a
    // terminal or a socket is read and written as two streams). Null otherwise.
    const FileIdentity* identity() const { return comparable_ ? &identity_ : nullptr; }
    // Reads and parses it piece by piece, as it comes.
    bool read(std::vector<InputEvent>& events, std::string& error);

  private:
    std::string path_;
    std::FILE* file_ = nullptr;
    bool comparable_ = false;
    FileIdentity identity_;
};

} // namespace korvax::host
