// Files of the current directory: the case-blind lookup, read-only opening
// with the test for another program's lock, block reads and the close, with
// the host's error codes turned into run-time errors.
#include "base/keyboard_requests.h"
#include "base/run_time_errors.h"
#include "text_console/files.h"
#include "text_console/keyboard.h"
#include "retry.h"
#include "terminal_inner.h"
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Between two looks at the keyboard while a file is read block by block.
constexpr int blocks_between_key_looks = 64;
// A read that may block is waited for this long at a time, with a look at
// the keyboard requests in between.
constexpr int block_wait_ms = 100;

// The file being read: whether its reads can block (a FIFO, a device), and
// how many blocks it has given so far.
struct reading_state {
    int handle = -1;
    bool may_block = true;
    unsigned blocks = 0;
};
reading_state reading;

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

// The path itself is not kept: a short one is asked into the stack, and
// only a longer one into memory of its own, so that the usual run touches
// no heap page for it. false with errno when it cannot be determined.
bool current_directory_known() {
    char short_path[256];
    if (retry_interrupted([&] { return getcwd(short_path, sizeof short_path); })) return true;
    if (errno != ERANGE) return false;
    char* path = retry_interrupted([] { return getcwd(nullptr, 0); });
    if (!path) return false;
    std::free(path);
    return true;
}

void complete_with_current_directory() {
    if (current_directory_known()) return;
    if (errno == ENOMEM) raise_error(error_out_of_memory);
    raise_error(error_device_unavailable);
}

// Without waiting: a FIFO would hold the opening until a writer comes, out
// of reach of the keyboard. Its reads are waited for instead.
int open_existing(int directory, const char* name) {
    return retry_interrupted([&] { return openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
}

// Looks the name up case-blind in the current directory: `stored` becomes
// the stored name, empty when there is none. false when the directory may
// not be listed (searching it may still be allowed).
bool find_stored_name(std::string_view name, std::string& stored) {
    const int directory = retry_interrupted([] { return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (directory < 0) {
        if (errno == EACCES) return false;
        raise_host_error(errno, file_step::directory);
    }
    DIR* listing = retry_interrupted([&] { return fdopendir(directory); });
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
        if (entry == nullptr && errno == EINTR) continue;  // the listing goes on where it was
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

// The name as given is the lookup's first choice: found as it stands, it is
// taken without listing the directory. Without leave to list it, the
// capitals are the only other name tried. A name found in the current
// directory proves that the directory is there; only a name not found asks
// whether it still is.
int open_stored(std::string_view name) {
    const std::string given(name);
    int handle = open_existing(AT_FDCWD, given.c_str());
    if (handle >= 0) return handle;
    const int code = errno;
    complete_with_current_directory();
    if (code != ENOENT) raise_host_error(code, file_step::open);
    std::string stored;
    if (!find_stored_name(name, stored))
        stored = capitalised(name);
    else if (stored.empty())
        raise_error(error_file_not_found);
    handle = open_existing(AT_FDCWD, stored.c_str());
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
    if (retry_interrupted([&] { return fcntl(handle, F_OFD_GETLK, &query); }) == 0 && query.l_type != F_UNLCK)
        return true;
    // A shared lock taken is held while the file is read, as a reader that
    // keeps writers out; closing the file lets it go.
    return retry_interrupted([&] { return flock(handle, LOCK_SH | LOCK_NB); }) != 0 && errno == EWOULDBLOCK;
}

}  // namespace

int open_file_for_reading(std::string_view name) {
    const int handle = open_stored(name);
    struct stat facts {};
    if (retry_interrupted([&] { return fstat(handle, &facts); }) != 0) {
        const int code = errno;
        close(handle);
        raise_host_error(code, file_step::open);
    }
    if (S_ISDIR(facts.st_mode)) refuse(handle, error_path_file_access);
    if (locked_by_another(handle)) refuse(handle, error_permission_denied);
    reading = {handle, !S_ISREG(facts.st_mode), 0};
    return handle;
}

namespace {

// Until the file has data (or its end), with the keyboard watched: keys
// typed meanwhile are taken, and a break request ends the wait.
void wait_for_data(int handle) {
    for (;;) {
        act_on_break_request();
        pollfd waits[2] = {{handle, POLLIN, 0}, {terminal_key_fd(), POLLIN, 0}};
        const int ready = poll(waits, waits[1].fd >= 0 ? 2 : 1, block_wait_ms);
        if (ready < 0 && errno != EINTR) return;  // the read tells what is wrong
        if (ready > 0 && waits[1].revents != 0) collect_typed_ahead();
        act_on_break_request();
        if (ready > 0 && waits[0].revents != 0) return;
    }
}

}  // namespace

bool file_may_wait(int handle) { return handle != reading.handle || reading.may_block; }

bool file_read_goes_on(int handle) {
    return file_may_wait(handle) || (reading.blocks + 1) % blocks_between_key_looks == 0;
}

// A file whose field never ends (a device of zeros, a huge sparse file)
// still gives way to a break: the keyboard is looked at between blocks.
size_t read_file_block(int handle, uint8_t* block, size_t capacity) {
    const bool may_block = file_may_wait(handle);
    if (!may_block && ++reading.blocks % blocks_between_key_looks == 0) collect_typed_ahead();
    for (;;) {
        if (break_request_pending()) act_on_break_request();
        if (may_block) wait_for_data(handle);
        const ssize_t delivered = read(handle, block, capacity);
        if (delivered >= 0) return static_cast<size_t>(delivered);
        if (errno == EAGAIN && may_block) continue;  // taken by someone else meanwhile
        if (errno != EINTR) raise_host_error(errno, file_step::read);
    }
}

void close_file_handle(int handle) {
    if (handle == reading.handle) reading = {};
    // After EINTR the handle is gone all the same on this system.
    if (close(handle) != 0 && errno != EINTR) raise_host_error(errno, file_step::close);
}
