// Files of the current directory: the case-blind lookup, read-only opening
// with the test for another program's lock, block reads and the close, with
// the host's error codes turned into run-time errors.
#include "runtime.h"
#include "text_console.h"
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class file_step { directory, open, read, close };

bool is_device_failure(int code) {
    switch (code) {
    case EIO: case EUCLEAN: case EBADMSG: case ESTALE: case EREMOTEIO: case ETIMEDOUT:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void raise_host_error(int code, file_step step) {
    switch (code) {
    case ENOMEM:
        raise_error(error_out_of_memory);
    case EACCES: case EPERM: case EISDIR:
        raise_error(error_path_file_access);
    case EAGAIN: case EBUSY:
        raise_error(error_permission_denied);
    case ENOMEDIUM:
        raise_error(error_disk_not_ready);
    case EMEDIUMTYPE:
        raise_error(error_disk_media);
    case ENXIO: case ENODEV:
        raise_error(error_device_unavailable);
    case ENOTDIR:
        raise_error(error_path_not_found);
    case ENOENT: case ELOOP:
        if (step == file_step::directory) raise_error(error_path_not_found);
        if (step == file_step::open) raise_error(error_file_not_found);
        raise_error(error_device_io);
    default:
        if ((step == file_step::directory || step == file_step::open) && !is_device_failure(code))
            raise_error(error_file_not_found);
        raise_error(error_device_io);
    }
}

uint8_t capital(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

bool same_name_any_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (capital(static_cast<uint8_t>(a[i])) != capital(static_cast<uint8_t>(b[i]))) return false;
    return true;
}

std::string capitalised(std::string_view name) {
    std::string result(name);
    for (char& c : result) c = static_cast<char>(capital(static_cast<uint8_t>(c)));
    return result;
}

// The name as given wins, then its capitals, then the first match in byte
// order, so the choice among several matches never depends on the order the
// directory lists them in.
int preference(std::string_view candidate, std::string_view name, std::string_view capitals) {
    if (candidate == name) return 0;
    if (candidate == capitals) return 1;
    return 2;
}

void complete_with_current_directory() {
    char* path = getcwd(nullptr, 0);
    if (path == nullptr) {
        if (errno == ENOMEM) raise_error(error_out_of_memory);
        raise_error(error_device_unavailable);
    }
    std::free(path);
}

int open_existing(int directory, const char* name) {
    for (;;) {
        const int handle = openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (handle >= 0 || errno != EINTR) return handle;
    }
}

// Looks the name up case-blind in the current directory: `stored` becomes
// the stored name, empty when there is none. false when the directory may
// not be listed (searching it may still be allowed).
bool find_stored_name(std::string_view name, std::string& stored) {
    int directory;
    do directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (directory < 0 && errno == EINTR);
    if (directory < 0) {
        if (errno == EACCES) return false;
        raise_host_error(errno, file_step::directory);
    }
    DIR* listing = fdopendir(directory);
    if (listing == nullptr) {
        const int code = errno;
        close(directory);
        raise_host_error(code, file_step::directory);
    }
    const std::string capitals = capitalised(name);
    stored.clear();
    int best = 3;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(listing);
        if (entry == nullptr) break;
        const std::string_view candidate = entry->d_name;
        if (!same_name_any_case(candidate, name)) continue;
        const int rank = preference(candidate, name, capitals);
        if (rank < best || (rank == best && candidate < stored)) {
            best = rank;
            stored.assign(candidate);
        }
    }
    const int code = errno;
    closedir(listing);
    if (code == EACCES) return false;
    if (code != 0) raise_host_error(code, file_step::directory);
    return true;
}

// Without leave to list the directory: the name as given, then its capitals.
int open_without_listing(std::string_view name) {
    const std::string given(name);
    int handle = open_existing(AT_FDCWD, given.c_str());
    if (handle < 0 && errno == ENOENT) handle = open_existing(AT_FDCWD, capitalised(name).c_str());
    if (handle < 0) raise_host_error(errno, file_step::open);
    return handle;
}

[[noreturn]] void refuse(int handle, int number) {
    close(handle);
    raise_error(number);
}

// A write lock of another program refuses the reading. Only a conflicting
// lock counts: a failing query means no lock can be held.
bool locked_by_another(int handle) {
    struct flock query {};
    query.l_type = F_RDLCK;
    query.l_whence = SEEK_SET;
    query.l_start = 0;
    query.l_len = 0;
    if (fcntl(handle, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK) return true;
    if (flock(handle, LOCK_SH | LOCK_NB) == 0) {
        flock(handle, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

}  // namespace

int open_file_for_reading(std::string_view name) {
    complete_with_current_directory();
    std::string stored;
    int handle;
    if (find_stored_name(name, stored)) {
        if (stored.empty()) raise_error(error_file_not_found);
        handle = open_existing(AT_FDCWD, stored.c_str());
        if (handle < 0) raise_host_error(errno, file_step::open);
    } else {
        handle = open_without_listing(name);
    }
    struct stat facts {};
    if (fstat(handle, &facts) != 0) {
        const int code = errno;
        close(handle);
        raise_host_error(code, file_step::open);
    }
    if (S_ISDIR(facts.st_mode)) refuse(handle, error_path_file_access);
    if (locked_by_another(handle)) refuse(handle, error_permission_denied);
    return handle;
}

size_t read_file_block(int handle, uint8_t* block, size_t capacity) {
    for (;;) {
        const ssize_t delivered = read(handle, block, capacity);
        if (delivered >= 0) return static_cast<size_t>(delivered);
        if (errno != EINTR) raise_host_error(errno, file_step::read);
    }
}

void close_file_handle(int handle) {
    // After EINTR the handle is gone all the same on this system.
    if (close(handle) != 0 && errno != EINTR) raise_host_error(errno, file_step::close);
}
