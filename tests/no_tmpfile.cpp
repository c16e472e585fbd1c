// For the tests, preloaded into korvax: a filesystem without files of no name, as NFS and many
// FUSE filesystems are. openat() with O_TMPFILE fails as it does there; everything else is as it
// was.
#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int open_at(int folder, const char* path, int flags, va_list rest) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) mode = va_arg(rest, mode_t);
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return int(syscall(SYS_openat, folder, path, flags, mode));
}

} // namespace

extern "C" int openat(int folder, const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const int fd = open_at(folder, path, flags, rest);
    va_end(rest);
    return fd;
}

extern "C" int openat64(int folder, const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const int fd = open_at(folder, path, flags, rest);
    va_end(rest);
    return fd;
}
