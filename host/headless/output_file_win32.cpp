// Output files on Windows: a regular file is written beside its name and moved onto it when
// complete; a device (NUL, CON, a pipe) is written straight. Names are UTF-8, opened as UTF-16.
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

std::string cannot_write(const std::string& path, int error) {
    return "cannot write " + quoted(path, 200) + ": " + std::strerror(error ? error : EIO);
}

// How `path` is written: 0 through a temporary file moved onto it (a file on a disk, or none
// yet), 1 straight (a device or a pipe), -1 not at all, with the errno in `error`.
int way_to_write(const std::wstring& path, int& error) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = EISDIR;
        return -1;
    }
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        if (why == ERROR_FILE_NOT_FOUND) return 0; // to be made
        error = errno_of(why);
        return -1;
    }
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    return type == FILE_TYPE_DISK ? 0 : 1;
}

// The same for `path` (`name` in UTF-16), with the message when it cannot be written.
int way_to_write(const std::string& path, const std::wstring& name, std::string& error) {
    int why = 0;
    const int way = way_to_write(name, why);
    if (way < 0) error = cannot_write(path, why);
    return way;
}

// A device or a pipe, opened to be written as it is; the reason in `why` when it cannot be.
HANDLE open_device(const std::wstring& name, DWORD& why) {
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) why = GetLastError();
    return h;
}

// A stream on a handle just made; the handle is closed when the stream cannot be had.
FILE* stream_of(HANDLE h) {
    const int fd = _open_osfhandle(intptr_t(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
    return file;
}

// A new file beside `target`, named after it: target.partXXXXXX.
HANDLE make_temporary(const std::string& target, std::string& made, DWORD& why) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    uint64_t seed = uint64_t(GetTickCount64()) * 0x9E3779B97F4A7C15ull ^ GetCurrentProcessId();
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = target + ".part";
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            name += letters[(seed >> 33) % 36];
        }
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
    const std::wstring name = wide_text(path);
    const int way = way_to_write(path, name, error);
    if (way < 0) return false;
    target_ = path;
    DWORD system_error = ERROR_ACCESS_DENIED;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (way == 1) {
        h = open_device(name, system_error);
    } else {
        h = make_temporary(path, temp_path_, system_error);
    }
    if (h != INVALID_HANDLE_VALUE) file_ = stream_of(h);
    if (file_ == nullptr) {
        error = cannot_write(path, errno_of(system_error));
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
    if (!temp_path_.empty() &&
        !MoveFileExW(wide_text(temp_path_).c_str(), wide_text(target_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failed_ = true;
        error_ = errno_of(GetLastError());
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
        DeleteFileW(wide_text(temp_path_).c_str());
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
    const std::wstring name = wide_text(path);
    const int way = way_to_write(path, name, error);
    if (way < 0) return false;
    if (way == 1) { // a device: it must take writes
        DWORD system_error = 0;
        HANDLE h = open_device(name, system_error);
        if (h == INVALID_HANDLE_VALUE) {
            error = cannot_write(path, errno_of(system_error));
            return false;
        }
        CloseHandle(h);
        return true;
    }
    OutputFile probe; // a temporary file beside the target, removed again
    return probe.open(path, error);
}

std::string file_identity(const std::string& path) {
    if (path == "-") return "-";
    const std::wstring name = wide_text(path);
    HANDLE h = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = GetFileInformationByHandle(h, &info) != 0;
        CloseHandle(h);
        if (known)
            return "file:" + std::to_string(info.dwVolumeSerialNumber) + ":" +
                   std::to_string(uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow);
    }
    // A file still to be made: its full name, in one case, as the file system compares names.
    std::wstring full(MAX_PATH, L'\0');
    DWORD n = GetFullPathNameW(name.c_str(), DWORD(full.size()), full.data(), nullptr);
    if (n > full.size()) {
        full.resize(n);
        n = GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
    }
    if (n == 0) return "name:" + path;
    full.resize(n);
    CharLowerBuffW(full.data(), DWORD(full.size()));
    return "name:" + utf8_text(full.c_str());
}

} // namespace korvax::host
