// Output files of the headless host. A regular file, or the file a symbolic link leads to, is
// written beside its final name and moved into place only when complete, so a failed run leaves
// nothing half-written and never replaces the link; standard output ("-"), a device or a FIFO is
// written straight, as it goes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace korvax::host {

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile(); // an uncommitted temporary file is removed

    // Opens the output. On failure returns false with a one-line reason.
    bool open(const std::string& path, std::string& error);
    bool write(const void* data, size_t size);
    // Flushes and closes; a temporary file gets the usual permissions and waits to be moved.
    bool complete(std::string& error);
    // Completes, and moves a temporary file to its name. Outputs that must all be there or none
    // are all completed first, then committed.
    bool commit(std::string& error);
    void discard();
    // The failed write's message: the output's name and the system's reason.
    std::string failure() const;

  private:
    FILE* file_ = nullptr;
    std::string path_, target_, temp_path_;
    bool failed_ = false, completed_ = false;
    int error_ = 0;
};

// Writes a whole file at once through an OutputFile.
bool write_file(const std::string& path, const void* data, size_t size, std::string& error);

// Whether `path` can be written, before anything is: a name in a folder that takes a new file, or
// a device or FIFO open for writing. Leaves nothing behind; on failure a one-line reason.
bool check_output(const std::string& path, std::string& error);

// What `path` names, so that two names of one file are seen to be one: "-" stays "-", an existing
// file is its device and inode, a file still to be made is its folder's real path and its name.
std::string file_identity(const std::string& path);

} // namespace korvax::host
