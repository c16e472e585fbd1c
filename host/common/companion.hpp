// Finding and running the program's companions (korvax-main, korvax-window, korvax-clips): each
// beside the file of the program that runs it, or else in the folder of installed parts
// (KORVAX_COMPANION_FOLDER, relative to it). Only the system's own calls, so that the first
// program that runs, which has no libraries, can use it too.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace korvax::host {

// Runs `name` in place of this process with the same arguments, argv[0] too: to ps and to
// whoever started it, it is still the command that was run.
// Returns only when it cannot: status 1, with one line said.
inline int exec_companion(const char* name, char** argv) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::fprintf(stderr, "korvax: cannot find this program's own file to run %s: %s\n", name,
                     std::strerror(errno));
        return 1;
    }
    self[n] = 0;
    std::strrchr(self, '/')[1] = 0;
    char paths[2][sizeof self + 128];
    std::snprintf(paths[0], sizeof paths[0], "%s%s", self, name);
    std::snprintf(paths[1], sizeof paths[1], "%s%s/%s", self, KORVAX_COMPANION_FOLDER, name);
    int reason = ENOENT;
    for (char* path : paths) {
        execv(path, argv);
        reason = errno;
        if (reason != ENOENT) break;
    }
    std::fprintf(stderr, "korvax: cannot run %s (looked for %s and %s): %s\n", name, paths[0],
                 paths[1], std::strerror(reason));
    return 1;
}

} // namespace korvax::host
