// What an output's name leads to, found the way the kernel sees it: the folder is opened once
// and everything after happens relative to it, and a symbolic link is followed only where the
// kernel follows it for us too (its rules on links in sticky folders included).
#pragma once

#include <memory>
#include <string>
#include <sys/stat.h>

namespace korvax::host {

// An open folder (O_PATH), shared by the outputs that go in it.
struct Folder {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    ~Folder();
};

// errno values, and this one: the name led somewhere else while it was being followed.
constexpr int CHANGED_WHILE_OPENED = -1;
std::string reason(int error);

struct FoundOutput {
    std::shared_ptr<Folder> folder;
    std::string name;    // the last name: not a link
    bool exists = false; // and then what it is
    struct stat st {};
    int descriptor = -1; // a name of one of this process's open descriptors (/dev/stdout)
};

// Follows `path` to the file it leads to, or to the folder and name of one still to be made.
// False with an errno value (or CHANGED_WHILE_OPENED) when it cannot be followed, or names a
// folder.
bool find_output(const std::string& path, FoundOutput& found, int& error);

} // namespace korvax::host
