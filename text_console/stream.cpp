#include "text_console/stream.h"
#include "retry.h"
#include "screen.h"
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include "base/keyboard_requests.h"
#include "base/run_time_errors.h"

namespace {
// Output collected for standard output until the run waits or ends: a
// redirected run hands its output on in one write, or two.
constexpr uint16_t output_capacity = 1024;

struct stream_state {
    bool output_failed = false;
    // A run without handlers for the signals that end the process holds
    // them while output waits here, so that none can end it before the
    // output is out: the one that came acts once it is.
    bool hold_ending_signals = false;
    bool signals_held = false;
    volatile sig_atomic_t handing_on = 0;
    volatile sig_atomic_t pending = 0;
    sigset_t before_holding;
};
stream_state stream;
char output[output_capacity];

// A signal ends the wait early: the caller tries again, after a look at
// the break request where it reads.
void wait_until_ready(int fd, short events) {
    pollfd p{fd, events, 0};
    poll(&p, 1, 100);
}

// Bytes to standard output in one write, all of them out before anything
// else is handled. EINTR is retried and a non-blocking descriptor waited
// for; any other outcome, a short write included, is a refusal.
bool put_bytes(const char* bytes, size_t count) {
    if (count == 0) return true;
    for (;;) {
        ssize_t n = write(STDOUT_FILENO, bytes, count);
        if (n == static_cast<ssize_t>(count)) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait_until_ready(STDOUT_FILENO, POLLOUT);
            continue;
        }
        stream.output_failed = true;
        return false;
    }
}

// Not the break request, the stops and the continuing, which act as they
// come, nor the faults, which a handler of their own writes the output for.
void hold_ending_signals() {
    sigset_t ending;
    sigfillset(&ending);
    for (int s : {SIGINT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGWINCH, SIGCHLD, SIGURG, SIGSEGV, SIGBUS, SIGILL,
                  SIGFPE, SIGTRAP, SIGSYS, SIGABRT})
        sigdelset(&ending, s);
    sigprocmask(SIG_BLOCK, &ending, &stream.before_holding);
    stream.signals_held = true;
}

void release_ending_signals() {
    if (!stream.signals_held) return;
    stream.signals_held = false;
    sigprocmask(SIG_SETMASK, &stream.before_holding, nullptr);
}

// What waits goes out; lost when refused, as a refused write loses it.
bool hand_on_pending() {
    stream.handing_on = 1;
    const bool written = put_bytes(output, static_cast<size_t>(stream.pending));
    stream.pending = 0;
    stream.handing_on = 0;
    release_ending_signals();
    return written;
}

bool collect(std::string_view bytes) {
    if (bytes.empty()) return true;
    if (stream.pending + bytes.size() > output_capacity && !hand_on_pending()) return false;
    if (bytes.size() > output_capacity) return put_bytes(bytes.data(), bytes.size());
    if (stream.pending == 0 && stream.hold_ending_signals) hold_ending_signals();
    std::memcpy(output + stream.pending, bytes.data(), bytes.size());
    stream.pending = static_cast<sig_atomic_t>(stream.pending + static_cast<sig_atomic_t>(bytes.size()));
    return true;
}
}  // namespace

// A closed standard handle would be taken by the rate file when it is
// opened. Each one gets /dev/null read-only instead: reading it ends the
// input, writing it is refused like any failed write, and standard error
// stays quiet.
// One poll asks after all three: a closed one comes back as POLLNVAL.
void secure_standard_handles() {
    pollfd handles[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
    if (retry_interrupted([&] { return poll(handles, 3, 0); }) < 0) return;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (!(handles[fd].revents & POLLNVAL)) continue;
        int null_fd = open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

// A terminal that fails its query (EIO) is still a terminal: taking it
// then fails, which stops the run before it reads keys it cannot edit.
// Anything but a terminal answers ENOTTY. Another refusal (EBADF, EINVAL,
// EPERM, ...) is asked about once more, in two other ways: a handle that is
// no character device, or a device that says it is no terminal, is
// redirected; one that answers as a terminal, or cannot say, contradicts
// itself: the caller does not start the run rather than edit keys it cannot
// read.
handle_answer handle_is_console(int fd) {
    termios modes{};
    if (retry_interrupted([&] { return tcgetattr(fd, &modes); }) == 0) return {handle_kind::terminal};
    const int refusal = errno;
    if (refusal == ENOTTY) return {handle_kind::redirected};
    struct stat facts {};
    const int r = retry_interrupted([&] { return fstat(fd, &facts); });
    if (r == 0 && !S_ISCHR(facts.st_mode)) return {handle_kind::redirected};
    if (refusal == EIO) return {r == 0 ? handle_kind::terminal : handle_kind::redirected};
    winsize size{};
    if (retry_interrupted([&] { return ioctl(fd, TIOCGWINSZ, &size); }) != 0 && errno == ENOTTY)
        return {handle_kind::redirected};
    return {handle_kind::contradictory, refusal};
}

bool handle_is_pipe(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

void wait_for_output_reader() {
    hand_on_standard_output();
    // A reader such as tee writes what it read right after; a little time
    // for that write follows the last byte taken.
    constexpr int step_ms = 5;
    constexpr int most_ms = 500;
    constexpr int write_after_read_ms = 15;
    for (int waited = 0; waited < most_ms; waited += step_ms) {
        int unread = 0;
        if (ioctl(STDOUT_FILENO, FIONREAD, &unread) != 0) return;
        if (unread == 0) break;
        poll(nullptr, 0, step_ms);
    }
    poll(nullptr, 0, write_after_read_ms);
}

// A refused or shortened write (a full disk, a closed descriptor) ends the
// run: losing output silently would leave a transcript that looks complete.
void write_standard_output(std::string_view bytes) {
    if (!collect(bytes)) raise_error(error_device_io);
}

void hand_on_standard_output() {
    if (stream.pending > 0 && !hand_on_pending()) raise_error(error_device_io);
}

bool write_standard_output_quietly(std::string_view bytes) { return collect(bytes) && hand_on_pending(); }

void hand_on_standard_output_from_handler() {
    if (!stream.handing_on && stream.pending > 0) put_bytes(output, static_cast<size_t>(stream.pending));
    stream.pending = 0;
}

void hold_ending_signals_while_output_waits() { stream.hold_ending_signals = true; }

bool standard_output_has_failed() { return stream.output_failed || screen_output_failed(); }

// After what standard output holds, which may be the same file.
void write_standard_error(std::string_view text) {
    if (stream.pending > 0) hand_on_pending();
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = retry_interrupted([&] { return write(STDERR_FILENO, p, left); });
        if (n <= 0) return;  // nowhere left to tell
        p += n;
        left -= static_cast<size_t>(n);
    }
}

namespace {

// Redirected input read ahead. A regular file is read a block at a time and
// the bytes not taken are given back by moving its position, so that a file
// shared with whoever runs next keeps its position just after the entry;
// anything else (a pipe, a device) is read a byte at a time for the same
// reason.
struct standard_input_state {
    uint8_t block[512];
    uint16_t count = 0;
    uint16_t taken = 0;
    int8_t regular_file = -1;  // not yet known
};
standard_input_state standard_input;

bool standard_input_is_a_regular_file() {
    if (standard_input.regular_file < 0) {
        struct stat facts {};
        const int r = retry_interrupted([&] { return fstat(STDIN_FILENO, &facts); });
        standard_input.regular_file = r == 0 && S_ISREG(facts.st_mode);
    }
    return standard_input.regular_file != 0;
}

}  // namespace

bool standard_input_may_wait() {
    return standard_input.taken == standard_input.count && !standard_input_is_a_regular_file();
}

// SIGINT, the break request, ends a read that waits and one that never ends
// (a device of zeros).
int read_standard_input_byte() {
    if (standard_input.taken < standard_input.count) return standard_input.block[standard_input.taken++];
    for (;;) {
        if (break_request_pending()) act_on_break_request();
        const size_t wanted = standard_input_is_a_regular_file() ? sizeof standard_input.block : 1;
        ssize_t n = read(STDIN_FILENO, standard_input.block, wanted);
        if (n > 0) {
            standard_input.count = static_cast<uint16_t>(n);
            standard_input.taken = 1;
            return standard_input.block[0];
        }
        if (n == 0) return -1;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait_until_ready(STDIN_FILENO, POLLIN);
            continue;
        }
        raise_error(error_device_io);
    }
}

// A position that cannot move back (the file shrank or is gone) leaves the
// bytes read; nothing else is lost by that.
void give_back_unread_input() {
    const off_t unread = standard_input.count - standard_input.taken;
    standard_input.count = standard_input.taken = 0;
    if (unread == 0) return;
    retry_interrupted([&] { return lseek(STDIN_FILENO, -unread, SEEK_CUR); });
}

// Refused now, nothing is left to tell it to: the frame handed the output
// on before the ending's report.
void finish_standard_output() {
    if (stream.pending > 0) hand_on_pending();
    release_ending_signals();
}
