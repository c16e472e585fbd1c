// Output files of the headless host. A regular file, or the file a symbolic link leads to, is
// written as a file of no name in its folder and put in place only when complete, together with
// the run's other outputs, so a failed run leaves nothing half-written and never replaces the
// link; standard output ("-"), a name for an open descriptor (/dev/stdout), a device or a FIFO is
// written straight, as it goes. Links are followed by the kernel, under its rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace korvax::host {

// What a name opens, so that two names of one file are seen to be one: the file itself where
// there is one, and for a file to be replaced or made, the folder it goes in and its name there.
struct FileIdentity {
    bool has_file = false;
    uint64_t dev = 0;
    uint64_t ino = 0;
    bool has_place = false;
    uint64_t folder_dev = 0;
    uint64_t folder_ino = 0;
    std::string name;

    bool same_file(const FileIdentity& o) const {
        return (has_file && o.has_file && dev == o.dev && ino == o.ino) ||
               (has_place && o.has_place && folder_dev == o.folder_dev &&
                folder_ino == o.folder_ino && name == o.name);
    }
};

// The file an open descriptor is; nothing when it is not open.
FileIdentity identity_of_descriptor(int fd);

struct Folder;

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile(); // anything not put in place is removed

    // Finds what `path` names and makes sure it can be written, writing nothing yet. On failure
    // returns false with a one-line reason.
    bool prepare(const std::string& path, std::string& error);
    // Opens the prepared output for writing.
    bool begin(std::string& error);
    bool open(const std::string& path, std::string& error) {
        return prepare(path, error) && begin(error);
    }
    // Begun, and not yet put in place or dropped: what commit_together() is to place. (On
    // Windows complete() closes the file, which is then named by its temporary name.)
    bool taken() const { return file_ != nullptr || completed_; }
    bool write(const void* data, size_t size);
    // Flushes; a file to be put in place gets the mode (and, for root, the owner) of the file it
    // replaces, or the usual mode of a new one, and waits for commit_together().
    bool complete(std::string& error);
    // Drops what was written to a file not yet in place; a straight output keeps what it had.
    void discard();
    // The failed write's message: the output's name and the system's reason.
    std::string failure() const;

    const std::string& path() const { return path_; }
    const FileIdentity& identity() const { return identity_; }

  private:
    friend bool commit_together(const std::vector<OutputFile*>& outputs, std::string& error);
    enum class Way { none, replace, straight, descriptor };
    enum class Placed { no, exchanged, made, over };

    bool make_file_of_no_name();
    bool make_named_temporary();
    bool give_name(std::string& name);
    bool place();
    void take_back();
    void settle();
    void close_file();
    void forget_name();
    bool fail(int error, std::string& message);

    std::string path_;
    Way way_ = Way::none;
    std::shared_ptr<Folder> folder_;
    std::string name_;   // in folder_
    struct stat old_ {}; // what it replaces, when it does
    bool replaces_ = false;
    int descriptor_ = -1; // Way::descriptor: whose file it writes
    FileIdentity identity_;
    FILE* file_ = nullptr;
    bool unnamed_ = false;  // a file of no name (O_TMPFILE) until it is put in place
    std::string temp_name_; // its name beside the output's, while it has one
    int temp_key_ = -1;     // the stop signals' note of that name
    Placed placed_ = Placed::no;
    bool failed_ = false, completed_ = false;
    int error_ = 0;
};

// Puts the completed outputs in place together: every one, or none changed (an output that
// replaced a file brings it back). Straight outputs are already where they go.
bool commit_together(const std::vector<OutputFile*>& outputs, std::string& error);

// Writes a whole file at once through an OutputFile.
bool write_file(const std::string& path, const void* data, size_t size, std::string& error);

} // namespace korvax::host
