// Following an output's name: every folder is opened by the kernel, and a link is read only after
// the kernel has agreed to follow it (a link it will not follow is refused with its reason). In a
// sticky folder nobody whom the kernel would not follow can swap such a link, and the file found
// at the end must be the one the kernel opened, so nothing can lead the writer elsewhere.
#include "host/headless/output_name.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace korvax::host {

namespace {

constexpr long PROC_FILESYSTEM = 0x9fa0;

// The folders open now, so that outputs in one folder share its descriptor.
std::vector<std::weak_ptr<Folder>> open_folders;

std::shared_ptr<Folder> open_folder(int at, const std::string& text, int& error) {
    const int fd = openat(at, text.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        error = errno;
        if (fd >= 0) close(fd);
        return nullptr;
    }
    for (size_t i = 0; i < open_folders.size();) {
        std::shared_ptr<Folder> f = open_folders[i].lock();
        if (!f) {
            open_folders.erase(open_folders.begin() + long(i));
            continue;
        }
        if (f->dev == st.st_dev && f->ino == st.st_ino) {
            close(fd);
            return f;
        }
        ++i;
    }
    auto folder = std::make_shared<Folder>();
    folder->fd = fd;
    folder->dev = st.st_dev;
    folder->ino = st.st_ino;
    open_folders.push_back(folder);
    return folder;
}

// "a/b/c" is the folder "a/b" and the name "c"; "c" is in "."; "/c" in "/".
void split(const std::string& path, std::string& folder, std::string& name) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
        return;
    }
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
}

bool names_a_folder(const std::string& name) {
    return name.empty() || name == "." || name == "..";
}

bool same_folder(const Folder& f, const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 && st.st_dev == f.dev && st.st_ino == f.ino;
}

// Whether `name` in `folder` is one of this process's descriptors (as /dev/stdout leads to):
// then its number.
int own_descriptor(const Folder& folder, const std::string& name) {
    struct statfs fs {};
    if (fstatfs(folder.fd, &fs) != 0 || fs.f_type != PROC_FILESYSTEM) return -1;
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != name.npos)
        return -1;
    if (!same_folder(folder, "/proc/self/fd") && !same_folder(folder, "/proc/thread-self/fd"))
        return -1;
    return std::atoi(name.c_str());
}

bool read_link(int folder, const std::string& name, std::string& text, int& error) {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
    if (n < 0 || size_t(n) >= buffer.size()) {
        error = n < 0 ? errno : ENAMETOOLONG;
        return false;
    }
    text.assign(buffer.data(), size_t(n));
    return true;
}

bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file that `path` opens when the kernel follows its links: none (ENOENT) is an answer too.
struct Probe {
    int fd = -1, error = 0;
    struct stat st {};
    ~Probe() {
        if (fd >= 0) close(fd);
    }
    bool look(int folder, const std::string& name) {
        fd = openat(folder, name.c_str(), O_PATH | O_CLOEXEC);
        if (fd >= 0 && fstat(fd, &st) == 0) return true;
        error = errno;
        return error == ENOENT;
    }
    // Whether the walk by hand ended where the kernel did.
    bool agrees(bool exists, const struct stat& found) const {
        return exists == (fd >= 0) && (!exists || same_inode(st, found));
    }
};

} // namespace

Folder::~Folder() {
    if (fd >= 0) close(fd);
}

std::string reason(int error) {
    if (error == CHANGED_WHILE_OPENED) return "it changed while it was being opened";
    return std::strerror(error ? error : EIO);
}

bool find_output(const std::string& path, FoundOutput& found, int& error) {
    std::string folder_text;
    split(path, folder_text, found.name);
    if (names_a_folder(found.name)) {
        error = EISDIR;
        return false;
    }
    if (!(found.folder = open_folder(AT_FDCWD, folder_text, error))) return false;
    Probe probe;
    bool probed = false;
    for (int hops = 0; hops <= 40; ++hops) {
        found.exists =
            fstatat(found.folder->fd, found.name.c_str(), &found.st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!found.exists && errno != ENOENT) {
            error = errno;
            return false;
        }
        if (!found.exists || !S_ISLNK(found.st.st_mode)) {
            if (found.exists && S_ISDIR(found.st.st_mode)) {
                error = EISDIR;
                return false;
            }
            if (!found.exists && own_descriptor(*found.folder, found.name) >= 0) {
                error = EBADF; // a descriptor that is not open
                return false;
            }
            if (probed && !probe.agrees(found.exists, found.st)) {
                error = CHANGED_WHILE_OPENED;
                return false;
            }
            return true;
        }
        // A link: the kernel follows it first, or refuses to.
        if (!probed && !(probed = probe.look(found.folder->fd, found.name))) {
            error = probe.error;
            return false;
        }
        if ((found.descriptor = own_descriptor(*found.folder, found.name)) >= 0) return true;
        std::string text, next_folder, next_name;
        if (!read_link(found.folder->fd, found.name, text, error)) {
            if (error == EINVAL) continue; // no longer a link: look again
            return false;
        }
        if (text.empty()) {
            error = ENOENT;
            return false;
        }
        split(text, next_folder, next_name);
        if (names_a_folder(next_name)) {
            error = EISDIR;
            return false;
        }
        found.folder =
            open_folder(text[0] == '/' ? AT_FDCWD : found.folder->fd, next_folder, error);
        if (!found.folder) return false;
        found.name = next_name;
    }
    error = ELOOP;
    return false;
}

} // namespace korvax::host
