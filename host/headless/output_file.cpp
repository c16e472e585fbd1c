// Output files: a file of no name in the output's folder, named and swapped into place when the
// run's outputs are all complete, or straight writes for the rest.
#include "host/headless/output_file.hpp"

#include "host/common/parse.hpp"
#include "host/common/platform.hpp"
#include "host/headless/output_name.hpp"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace korvax::host {

namespace {

mode_t usual_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A short name of its own beside the output, whatever the length of the output's name.
std::string temporary_name() {
    static uint64_t state = 0;
    if (state == 0 && getrandom(&state, sizeof state, GRND_NONBLOCK) != sizeof state)
        state = uint64_t(getpid()) << 32 ^ uint64_t(std::time(nullptr));
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = "korvax-";
    for (int i = 0; i < 6; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        name += letters[(state >> 33) % 36];
    }
    return name + ".part";
}

FILE* stream_of(int fd) {
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "wb");
    if (f == nullptr) {
        close(fd);
        return nullptr;
    }
    std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    return f;
}

} // namespace

FileIdentity identity_of_descriptor(int fd) {
    FileIdentity id;
    struct stat st {};
    if (fstat(fd, &st) == 0) {
        id.has_file = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
    }
    return id;
}

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::fail(int error, std::string& message) {
    error_ = error;
    failed_ = true;
    message = failure();
    discard();
    return false;
}

std::string OutputFile::failure() const {
    return "cannot write " + quoted(path_, 200) + ": " + reason(error_);
}

bool OutputFile::prepare(const std::string& path, std::string& error) {
    discard();
    path_ = path;
    identity_ = FileIdentity{};
    failed_ = completed_ = replaces_ = false;
    error_ = 0;
    FoundOutput found;
    if (path == "-") {
        found.descriptor = STDOUT_FILENO;
    } else if (int why = 0; !find_output(path, found, why)) {
        return fail(why, error);
    }
    folder_ = found.folder;
    name_ = found.name;
    descriptor_ = found.descriptor;
    if (descriptor_ >= 0) {
        way_ = Way::descriptor;
        const int flags = fcntl(descriptor_, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return fail(EBADF, error);
        identity_ = identity_of_descriptor(descriptor_);
        return true;
    }
    way_ = !found.exists || S_ISREG(found.st.st_mode) ? Way::replace : Way::straight;
    replaces_ = found.exists && way_ == Way::replace;
    old_ = found.st;
    identity_.has_file = found.exists;
    identity_.dev = found.st.st_dev;
    identity_.ino = found.st.st_ino;
    if (way_ == Way::straight) {
        // Opening a FIFO now would meet its reader before the run has anything for it.
        if (faccessat(folder_->fd, name_.c_str(), W_OK, AT_EACCESS) != 0) return fail(errno, error);
        return true;
    }
    identity_.has_place = true;
    identity_.folder_dev = folder_->dev;
    identity_.folder_ino = folder_->ino;
    identity_.name = name_;
    // A file made in the folder and dropped again: the folder takes new files.
    if (!make_file_of_no_name() && !make_named_temporary()) return fail(error_, error);
    discard();
    return true;
}

bool OutputFile::begin(std::string& error) {
    if (way_ == Way::descriptor) {
        file_ = stream_of(fcntl(descriptor_, F_DUPFD_CLOEXEC, 3));
    } else if (way_ == Way::straight) {
        const int fd =
            openat(folder_->fd, name_.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 &&
            (fstat(fd, &st) != 0 || st.st_dev != old_.st_dev || st.st_ino != old_.st_ino)) {
            close(fd);
            return fail(CHANGED_WHILE_OPENED, error);
        }
        file_ = stream_of(fd);
    } else if (!make_file_of_no_name() && !make_named_temporary()) {
        return fail(error_, error);
    }
    if (file_ == nullptr) return fail(errno, error);
    return true;
}

// O_TMPFILE: nothing to remove if the run fails or is killed.
bool OutputFile::make_file_of_no_name() {
    const int fd = openat(folder_->fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    file_ = stream_of(fd);
    unnamed_ = file_ != nullptr;
    return unnamed_;
}

// Where the folder's filesystem has no files without a name: a short name of its own, which a
// stop at once removes.
bool OutputFile::make_named_temporary() {
    if (error_ != EOPNOTSUPP && error_ != EISDIR && error_ != EINVAL) return false;
    for (int tries = 0; tries < 100; ++tries) {
        const std::string name = temporary_name();
        HeldStopRequests held; // made and noted as one
        const int fd = openat(folder_->fd, name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            error_ = errno;
            if (errno == EEXIST) continue;
            return false;
        }
        temp_name_ = name;
        temp_key_ = note_temporary(folder_->fd, name.c_str());
        file_ = stream_of(fd);
        if (file_ == nullptr) error_ = errno;
        return file_ != nullptr;
    }
    return false;
}

bool OutputFile::write(const void* data, size_t size) {
    if (file_ == nullptr || failed_) return false;
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
        failed_ = true;
        error_ = errno;
    }
    return !failed_;
}

bool OutputFile::complete(std::string& error) {
    if (completed_) return true;
    if (file_ == nullptr) return false;
    bool ok = !failed_;
    if (ok && std::fflush(file_) != 0) ok = false, error_ = errno;
    if (ok && way_ == Way::replace) {
        const int fd = fileno(file_);
        if (replaces_ && geteuid() == 0 && fchown(fd, old_.st_uid, old_.st_gid) != 0)
            ok = false, error_ = errno;
        // Not set-user-ID or set-group-ID: new content does not inherit what the old had.
        if (ok && fchmod(fd, replaces_ ? old_.st_mode & 0777 : usual_mode()) != 0)
            ok = false, error_ = errno;
    }
    if (way_ != Way::replace && std::fclose(file_) != 0 && ok) ok = false, error_ = errno;
    if (way_ != Way::replace) file_ = nullptr;
    if (!ok) return fail(error_, error);
    completed_ = true;
    return true;
}

// A file of no name gets a name of its own beside the output, to be swapped into place.
bool OutputFile::give_name(std::string& name) {
    const int fd = fileno(file_);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int tries = 0; tries < 100; ++tries) {
        name = temporary_name();
        // Without the right to name a file by its descriptor, by its name in /proc.
        if (linkat(fd, "", folder_->fd, name.c_str(), AT_EMPTY_PATH) == 0 ||
            (errno == ENOENT &&
             linkat(AT_FDCWD, self.c_str(), folder_->fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)) {
            temp_key_ = note_temporary(folder_->fd, name.c_str());
            unnamed_ = false;
            return true;
        }
        if (errno != EEXIST) break;
    }
    error_ = errno;
    return false;
}

bool OutputFile::place() {
    if (unnamed_ && !give_name(temp_name_)) {
        temp_name_.clear();
        return false;
    }
    const int dir = folder_->fd;
    unsigned how = replaces_ ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    for (int tries = 0; tries < 4; ++tries) {
        if (renameat2(dir, temp_name_.c_str(), dir, name_.c_str(), how) == 0) {
            placed_ = how == RENAME_EXCHANGE ? Placed::exchanged : Placed::made;
            return true;
        }
        if (errno == ENOENT && how == RENAME_EXCHANGE) {
            how = RENAME_NOREPLACE; // the file it was to replace has gone
        } else if (errno == EEXIST && how == RENAME_NOREPLACE) {
            how = RENAME_EXCHANGE; // one has come meanwhile
        } else if (errno == EINVAL && renameat(dir, temp_name_.c_str(), dir, name_.c_str()) == 0) {
            placed_ = Placed::over; // a filesystem that cannot swap: no way back for this one
            forget_name();
            return true;
        } else {
            break;
        }
    }
    error_ = errno;
    failed_ = true;
    return false;
}

void OutputFile::take_back() {
    const int dir = folder_->fd;
    if (placed_ == Placed::exchanged)
        renameat2(dir, temp_name_.c_str(), dir, name_.c_str(), RENAME_EXCHANGE);
    else if (placed_ == Placed::made &&
             renameat2(dir, name_.c_str(), dir, temp_name_.c_str(), RENAME_NOREPLACE) != 0)
        unlinkat(dir, name_.c_str(), 0);
    placed_ = Placed::no;
}

// Everything in place: the files they replaced go.
void OutputFile::settle() {
    if (placed_ != Placed::exchanged) temp_name_.clear();
    placed_ = Placed::no;
    forget_name();
    close_file();
    completed_ = false;
}

void OutputFile::close_file() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    unnamed_ = false;
}

void OutputFile::forget_name() {
    // A folder that no longer takes changes (made read-only meanwhile) keeps it: say where.
    if (!temp_name_.empty() && unlinkat(folder_->fd, temp_name_.c_str(), 0) != 0 && errno != ENOENT)
        std::fprintf(stderr, "korvax: cannot remove %s, the unfinished %s: %s\n",
                     quoted(temp_name_).c_str(), quoted(path_, 200).c_str(), reason(errno).c_str());
    temp_name_.clear();
    forget_temporary(temp_key_);
    temp_key_ = -1;
}

void OutputFile::discard() {
    close_file();
    forget_name();
    completed_ = false;
}

} // namespace korvax::host
