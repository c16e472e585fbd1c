// Output files: temporary files moved into place for regular files, straight writes for the rest.
#include "host/headless/output_file.hpp"

#include "host/common/parse.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvax::host {

namespace {

mode_t usual_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string cannot_write(const std::string& path, int error) {
    return "cannot write " + quoted(path, 200) + ": " + std::strerror(error ? error : EIO);
}

// The file that writing to `path` reaches, symbolic links followed (the last need not exist).
bool follow_links(const std::string& path, std::string& target, int& error) {
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT) return true; // to be made
            error = errno;
            return false;
        }
        if (!S_ISLNK(st.st_mode)) return true;
        std::vector<char> link(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = readlink(target.c_str(), link.data(), link.size() - 1);
        if (n < 0) {
            error = errno;
            return false;
        }
        std::string to(link.data(), size_t(n));
        if (to.empty() || to[0] != '/') {
            auto slash = target.rfind('/');
            to = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + to;
        }
        target = to;
    }
    error = ELOOP;
    return false;
}

// How `path` is written: 0 through a temporary file moved onto `target` (a regular file, or none
// yet, symbolic links followed), 1 straight (a device, a FIFO, a socket), -1 not at all.
int way_to_write(const std::string& path, std::string& target, int& error) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = EISDIR;
            return -1;
        }
        target = path;
        if (!S_ISREG(st.st_mode)) return 1;
    } else if (errno != ENOENT) {
        error = errno;
        return -1;
    }
    return follow_links(path, target, error) ? 0 : -1;
}

} // namespace

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::open(const std::string& path, std::string& error) {
    discard();
    path_ = path;
    failed_ = false;
    completed_ = false;
    error_ = 0;
    if (path == "-") {
        file_ = stdout;
        return true;
    }
    int why = 0;
    const int way = way_to_write(path, target_, why);
    if (way < 0) {
        error = cannot_write(path, why);
        return false;
    }
    int fd = -1;
    if (way == 1) {
        fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } else {
        std::string name = target_ + ".partXXXXXX";
        std::vector<char> buffer(name.begin(), name.end());
        buffer.push_back('\0');
        fd = mkstemp(buffer.data());
        if (fd >= 0) temp_path_ = buffer.data();
    }
    if (fd >= 0) file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        error = cannot_write(path, errno);
        if (fd >= 0) ::close(fd);
        discard();
        return false;
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    return true;
}

bool OutputFile::write(const void* data, size_t size) {
    if (file_ == nullptr || failed_) return false;
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
        failed_ = true;
        error_ = errno;
    }
    return !failed_;
}

std::string OutputFile::failure() const {
    return cannot_write(path_, error_);
}

bool OutputFile::complete(std::string& error) {
    if (completed_) return true;
    if (file_ == nullptr) return false;
    bool ok = !failed_;
    if (ok && std::fflush(file_) != 0) ok = false, error_ = errno;
    if (ok && !temp_path_.empty() && fchmod(fileno(file_), usual_mode()) != 0)
        ok = false, error_ = errno;
    if (file_ != stdout && std::fclose(file_) != 0 && ok) ok = false, error_ = errno;
    file_ = nullptr;
    if (ok) {
        completed_ = true;
        return true;
    }
    failed_ = true;
    error = failure();
    discard();
    return false;
}

bool OutputFile::commit(std::string& error) {
    if (!complete(error)) return false;
    if (!temp_path_.empty() && std::rename(temp_path_.c_str(), target_.c_str()) != 0) {
        failed_ = true;
        error_ = errno;
        error = failure();
        discard();
        return false;
    }
    temp_path_.clear();
    completed_ = false;
    return true;
}

void OutputFile::discard() {
    if (file_ != nullptr) {
        if (file_ != stdout) std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_path_.empty()) {
        unlink(temp_path_.c_str());
        temp_path_.clear();
    }
}

bool write_file(const std::string& path, const void* data, size_t size, std::string& error) {
    OutputFile f;
    if (!f.open(path, error)) return false;
    if (!f.write(data, size)) {
        error = f.failure();
        return false;
    }
    return f.commit(error);
}

bool check_output(const std::string& path, std::string& error) {
    if (path == "-") return true;
    std::string target;
    int why = 0;
    const int way = way_to_write(path, target, why);
    if (way < 0) {
        error = cannot_write(path, why);
        return false;
    }
    if (way == 1) { // opening a FIFO here would meet its reader before the run has anything
        if (access(target.c_str(), W_OK) == 0) return true;
        error = cannot_write(path, errno);
        return false;
    }
    OutputFile probe; // a temporary file beside the target, removed again
    return probe.open(path, error);
}

std::string file_identity(const std::string& path) {
    if (path == "-") return "-";
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
        return "file:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    std::string target;
    int why = 0;
    if (!follow_links(path, target, why)) return "name:" + path;
    auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    char real[PATH_MAX];
    if (realpath(folder.c_str(), real) == nullptr) return "name:" + target;
    return "name:" + std::string(real) + "/" + name;
}

} // namespace korvax::host
