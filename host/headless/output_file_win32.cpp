// Output files on Windows: a regular file is written beside its name, under a short name of its
// own, and moved onto it when the run's outputs all go in place (the file it replaces waits under
// another such name until they have); a device (NUL, CON, a pipe) or standard output is written
// straight. Names are UTF-8, opened as UTF-16.
#include "host/headless/output_file.hpp"

#include "host/common/parse.hpp"
#include "host/common/wide_text.hpp"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>

namespace korvax::host {

namespace {

// The errno of a Windows error, so that messages read as they do on the other systems.
int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY: return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EIO;
    }
}

// The full name of `path`, as the system resolves it.
std::wstring full_name(const std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    DWORD n = GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
    if (n > full.size()) {
        full.resize(n);
        n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    }
    full.resize(n);
    return n == 0 ? path : full;
}

// A short name of its own in the folder of `target` (a full name).
std::string temporary_beside(const std::string& target) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static uint64_t seed =
        uint64_t(GetTickCount64()) * 0x9E3779B97F4A7C15ull ^ GetCurrentProcessId();
    const auto slash = target.find_last_of("\\/");
    std::string name = target.substr(0, slash == std::string::npos ? 0 : slash + 1) + "korvax-";
    for (int i = 0; i < 6; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        name += letters[(seed >> 33) % 36];
    }
    return name + ".part";
}

// A new file under a short name of its own beside `target`.
HANDLE make_temporary(const std::string& target, std::string& made, DWORD& why) {
    for (int tries = 0; tries < 100; ++tries) {
        const std::string name = temporary_beside(target);
        HANDLE h = CreateFileW(wide_text(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            made = name;
            return h;
        }
        why = GetLastError();
        if (why != ERROR_FILE_EXISTS && why != ERROR_ALREADY_EXISTS) break;
    }
    return INVALID_HANDLE_VALUE;
}

// A device or a pipe, opened to be written as it is; the reason in `why` when it cannot be.
HANDLE open_device(const std::wstring& name, DWORD& why) {
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) why = GetLastError();
    return h;
}

FILE* stream_of(int fd) {
    if (fd < 0) return nullptr;
    FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        _close(fd);
        return nullptr;
    }
    std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
    return file;
}

// A stream on a handle just made; the handle is closed when the stream cannot be had.
FILE* stream_of(HANDLE h) {
    const int fd = _open_osfhandle(intptr_t(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) CloseHandle(h);
    return stream_of(fd);
}

// The volume and file index of an open handle: one file however it is named.
bool identify(HANDLE h, FileIdentity& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return false;
    id.has_file = true;
    id.dev = info.dwVolumeSerialNumber;
    id.ino = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

} // namespace

FileIdentity identity_of_descriptor(int fd) {
    FileIdentity id;
    // A console or a pipe has no file index: the descriptor itself then stands for it.
    if (!identify(HANDLE(_get_osfhandle(fd)), id) && _get_osfhandle(fd) != -1) {
        id.has_place = true;
        id.name = "descriptor " + std::to_string(fd);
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
    return "cannot write " + quoted(path_, 200) + ": " + std::strerror(error_ ? error_ : EIO);
}

bool OutputFile::prepare(const std::string& path, std::string& error) {
    discard();
    path_ = path;
    identity_ = FileIdentity{};
    failed_ = completed_ = replaces_ = false;
    error_ = 0;
    if (path == "-") {
        way_ = Way::descriptor;
        descriptor_ = 1;
        identity_ = identity_of_descriptor(1);
        return _get_osfhandle(1) != -1 || fail(EBADF, error);
    }
    const std::wstring name = full_name(wide_text(path));
    name_ = utf8_text(name.c_str());
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(EISDIR, error);
    HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    const DWORD why = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (h == INVALID_HANDLE_VALUE && why != ERROR_FILE_NOT_FOUND) return fail(errno_of(why), error);
    way_ = h == INVALID_HANDLE_VALUE || GetFileType(h) == FILE_TYPE_DISK ? Way::replace
                                                                         : Way::straight;
    replaces_ = h != INVALID_HANDLE_VALUE && way_ == Way::replace;
    identify(h, identity_);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    DWORD system_error = ERROR_ACCESS_DENIED;
    if (way_ == Way::straight) { // a device: it must take writes
        HANDLE device = open_device(name, system_error);
        if (device == INVALID_HANDLE_VALUE) return fail(errno_of(system_error), error);
        CloseHandle(device);
        return true;
    }
    // A file still to be made: its full name, in one case, as the file system compares names.
    std::wstring folded = name;
    CharLowerBuffW(folded.data(), DWORD(folded.size()));
    identity_.has_place = true;
    identity_.name = utf8_text(folded.c_str());
    // A file made beside it and removed again: the folder takes new files.
    HANDLE probe = make_temporary(name_, temp_name_, system_error);
    if (probe == INVALID_HANDLE_VALUE) return fail(errno_of(system_error), error);
    CloseHandle(probe);
    discard();
    return true;
}

bool OutputFile::begin(std::string& error) {
    DWORD system_error = ERROR_ACCESS_DENIED;
    if (way_ == Way::descriptor) {
        file_ = stream_of(_dup(descriptor_));
    } else if (way_ == Way::straight) {
        HANDLE h = open_device(wide_text(name_), system_error);
        if (h != INVALID_HANDLE_VALUE) file_ = stream_of(h);
    } else {
        HANDLE h = make_temporary(name_, temp_name_, system_error);
        if (h != INVALID_HANDLE_VALUE) file_ = stream_of(h);
    }
    return file_ != nullptr || fail(errno_of(system_error), error);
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
    if (std::fclose(file_) != 0 && ok) ok = false, error_ = errno;
    file_ = nullptr;
    if (!ok) return fail(error_, error);
    completed_ = true;
    return true;
}

// The file it replaces waits under a name of its own until every output is in place.
bool OutputFile::place() {
    const std::wstring target = wide_text(name_), temp = wide_text(temp_name_);
    if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
            placed_ = Placed::made;
            return true;
        }
    } else {
        std::string waiting;
        DWORD why = 0;
        HANDLE h = make_temporary(name_, waiting, why);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        const std::wstring old = wide_text(waiting);
        if (h != INVALID_HANDLE_VALUE &&
            MoveFileExW(target.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
                temp_name_ = waiting; // as after an exchange: the old file under the short name
                placed_ = Placed::exchanged;
                return true;
            }
            MoveFileExW(old.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
        } else if (h != INVALID_HANDLE_VALUE) {
            DeleteFileW(old.c_str());
        }
    }
    error_ = errno_of(GetLastError());
    failed_ = true;
    return false;
}

void OutputFile::take_back() {
    const std::wstring target = wide_text(name_);
    if (placed_ == Placed::exchanged) {
        DeleteFileW(target.c_str());
        MoveFileExW(wide_text(temp_name_).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
    } else if (placed_ == Placed::made) {
        DeleteFileW(target.c_str());
    }
    temp_name_.clear();
    placed_ = Placed::no;
}

// Everything in place: the files they replaced go.
void OutputFile::settle() {
    if (placed_ == Placed::exchanged) DeleteFileW(wide_text(temp_name_).c_str());
    temp_name_.clear();
    placed_ = Placed::no;
    completed_ = false;
}

void OutputFile::discard() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (!temp_name_.empty()) DeleteFileW(wide_text(temp_name_).c_str());
    temp_name_.clear();
    completed_ = false;
}

} // namespace korvax::host
